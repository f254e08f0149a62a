#include "machine/BootIni.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "hive/RegularFile.h"
#include "machine/NoCase.h"
#include "machine/PrintableText.h"

namespace win32 {
namespace {

// Far more than any boot.ini holds.
constexpr size_t kMaxBootIniSize = 64 * 1024;

std::string ReadSmallFile(const std::filesystem::path& file) {
    std::string problem;
    const int fd = hive::OpenRegularFile(AT_FDCWD, file.string(), O_RDONLY, problem);
    if (fd == -1) return {};
    std::string text(kMaxBootIniSize, '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    text.resize(done);
    return text;
}

std::string Trimmed(std::string text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The folder of an ARC path, "multi(0)disk(0)rdisk(0)partition(1)\WINNT" giving "WINNT".
std::string FolderOfArcPath(const std::string& arcPath) {
    const size_t separator = arcPath.find('\\');
    return separator == std::string::npos ? std::string() : Trimmed(arcPath.substr(separator + 1));
}

}  // namespace

std::vector<BootEntry> ReadBootIni(const std::filesystem::path& root) {
    std::vector<BootEntry> entries;
    std::istringstream lines(ReadSmallFile(root / "boot.ini"));
    std::string section;
    std::string defaultFolder;
    for (std::string line; std::getline(lines, line);) {
        line = Trimmed(line);
        if (line.starts_with('[')) {
            section = ToUpperAscii(line);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = Trimmed(line.substr(0, equals));
        if (section == "[BOOT LOADER]" && EqualNoCase(key, "default")) {
            defaultFolder = FolderOfArcPath(Trimmed(line.substr(equals + 1)));
        } else if (section == "[OPERATING SYSTEMS]") {
            std::string description = Trimmed(line.substr(equals + 1));
            if (description.starts_with('"')) description = description.substr(1, description.find('"', 1) - 1);
            const std::string folder = FolderOfArcPath(key);
            if (!folder.empty()) entries.push_back({folder, description, false});
        }
    }
    if (defaultFolder.empty()) return entries;
    bool listed = false;
    for (BootEntry& entry : entries) {
        if (!EqualNoCase(entry.folder, defaultFolder)) continue;
        entry.isDefault = true;
        listed = true;
    }
    if (!listed) entries.push_back({defaultFolder, "", true});
    return entries;
}

std::string BootIniRemark(const std::vector<BootEntry>& entries, const std::string& folder) {
    std::string remark;
    bool isDefault = false;
    for (const BootEntry& entry : entries) {
        if (!EqualNoCase(entry.folder, folder)) continue;
        if (!entry.description.empty()) remark += ", in boot.ini as \"" + PrintableText(entry.description) + "\"";
        isDefault = isDefault || entry.isDefault;
    }
    if (isDefault) remark += ", started by default";
    return remark;
}

}  // namespace win32
