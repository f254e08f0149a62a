#include "kernel32/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel32/DosAttributes.h"
#include "machine/MountRoot.h"
#include "machine/NoCase.h"
#include "machine/WindowsNames.h"
#include "win32/kernel32.h"

namespace win32 {

std::optional<std::vector<std::string>> ReadFolderNames(int folder) {
    int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (listing == nullptr) {
        const int error = errno;
        if (descriptor >= 0) ::close(descriptor);
        errno = error;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    SortNoCase(names);
    return names;
}

bool DescribeEntry(int folder, ListedEntry& entry) {
    if (::fstatat(folder, entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    entry.attributes = DosAttributesAt(folder, entry.name, entry.info);
    if (S_ISLNK(entry.info.st_mode)) entry.reparseTag = ReparseTagAt(folder, entry.name);
    // Another file system mounted here shows as Windows shows a mount point, which no walk enters.
    if (S_ISDIR(entry.info.st_mode) && entry.name != "." && entry.name != ".." && IsMountRoot(folder, entry.name)) {
        entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        entry.reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    }
    return true;
}

std::optional<std::vector<ListedEntry>> ListFolderEntries(int folder, ShortNameRule rule) {
    std::optional<std::vector<std::string>> names = ReadFolderNames(folder);
    if (!names) return std::nullopt;
    std::vector<std::string> shortNames = MakeShortNames(*names, rule);
    std::vector<std::string> windowsNames = WindowsNamesOf(*names);
    std::vector<ListedEntry> entries;
    entries.reserve(names->size());
    for (size_t i = 0; i < names->size(); ++i) {
        ListedEntry entry{std::move((*names)[i]), std::move(windowsNames[i]), std::move(shortNames[i]), {}, 0, 0};
        if (DescribeEntry(folder, entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace win32
