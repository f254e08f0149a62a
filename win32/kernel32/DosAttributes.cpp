#include "kernel32/DosAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>

#include "win32/kernel32.h"

namespace win32 {
namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE;

}  // namespace

std::optional<DWORD> ReadDosAttributes(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return DosAttributesOf(path, info);
}

DWORD DosAttributesOf(const std::filesystem::path& path, const struct stat& info) {
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    char text[32] = {};
    ssize_t length = S_ISLNK(info.st_mode) ? -1 : ::lgetxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
    if (length > 0) {
        attributes = static_cast<DWORD>(std::strtoul(text, nullptr, 16)) & kSettable;
        if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (S_ISLNK(info.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool WriteDosAttributes(const std::filesystem::path& path, DWORD attributes) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes & kSettable));
    return ::lsetxattr(path.c_str(), kAttributeName, text, static_cast<size_t>(length), 0) == 0;
}

}  // namespace win32
