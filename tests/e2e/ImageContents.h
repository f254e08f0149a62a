// Everything a run could change in an image, read whole: each entry's kind, bytes, link target,
// DOS attributes (kept by the layer in an extended attribute), permissions and modification
// time. The log and the journal that a run writes are left out; a test judges those apart.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "support/TestMachine.h"

namespace test {

struct EntryContents {
    unsigned mode = 0;
    std::string bytes;  // a file's content, a link's target
    std::string dosAttributeText;  // the extended attribute as stored; empty when there is none
    long long modified = 0;

    bool operator==(const EntryContents&) const = default;

    // The attributes Windows sees: without the extended attribute a file has only "archive".
    unsigned long DosAttributes() const {
        return dosAttributeText.empty() ? 0x20 : std::strtoul(dosAttributeText.c_str(), nullptr, 16) & 0x27;
    }
};

using ImageContents = std::map<std::string, EntryContents>;

inline ImageContents ContentsOf(const std::filesystem::path& image, const std::string& logName = "Kestrom.log") {
    ImageContents contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(image)) {
        const std::string relative = std::filesystem::relative(entry.path(), image).string();
        if (relative == "journal.jsonl" || entry.path().filename() == logName) continue;
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        EntryContents seen;
        seen.mode = info.st_mode;
        seen.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        if (S_ISREG(info.st_mode)) seen.bytes = ReadFileText(entry.path());
        if (S_ISLNK(info.st_mode)) seen.bytes = std::filesystem::read_symlink(entry.path()).string();
        char attribute[64] = {};
        ssize_t length = ::lgetxattr(entry.path().c_str(), "user.DOSATTRIB", attribute, sizeof attribute);
        if (length > 0) seen.dosAttributeText.assign(attribute, static_cast<size_t>(length));
        // A folder's time changes when a run writes its log into it; its entries are compared.
        if (S_ISDIR(info.st_mode)) seen.modified = 0;
        contents[relative] = seen;
    }
    return contents;
}

}  // namespace test
