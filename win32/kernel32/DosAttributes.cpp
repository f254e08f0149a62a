#include "kernel32/DosAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel32/ListingAhead.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE;

// getxattrat (Linux 6.13): the same number on every architecture, as for all calls since 5.1.
constexpr long kGetXattrAt = 464;

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

DWORD AttributesFromText(const char* text, ssize_t length, const struct stat& info) {
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (length > 0) {
        attributes = static_cast<DWORD>(std::strtoul(text, nullptr, 16)) & kSettable;
        if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (S_ISLNK(info.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// The attribute's text for an entry of an open folder. A path through /proc costs the kernel a
// walk through /proc for every entry of a listing; getxattrat reads it from the folder itself,
// where the kernel has that call.
ssize_t ReadAttributeTextAt(int folder, const char* name, char* text, size_t size) {
    static std::atomic<bool> atCallMissing = false;
    if (!atCallMissing) {
        XattrArgs args{reinterpret_cast<std::uintptr_t>(text), static_cast<std::uint32_t>(size), 0};
        long got = ::syscall(kGetXattrAt, folder, name, AT_SYMLINK_NOFOLLOW, kAttributeName, &args, sizeof args);
        if (got >= 0 || (errno != ENOSYS && errno != EPERM)) return got;
        // EPERM comes from a sandbox that refuses calls it does not know.
        atCallMissing = errno == ENOSYS;
    }
    std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    return ::lgetxattr(path.c_str(), kAttributeName, text, size);
}

}  // namespace

std::optional<DWORD> ReadDosAttributes(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return DosAttributesOf(path, info);
}

DWORD DosAttributesOf(const std::filesystem::path& path, const struct stat& info) {
    char text[32] = {};
    ssize_t length = S_ISLNK(info.st_mode) ? -1 : ::lgetxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
    return AttributesFromText(text, length, info);
}

DWORD DosAttributesAt(int folder, const std::string& name, const struct stat& info) {
    char text[32] = {};
    ssize_t length = S_ISLNK(info.st_mode) ? -1 : ReadAttributeTextAt(folder, name.c_str(), text, sizeof text - 1);
    return AttributesFromText(text, length, info);
}

bool WriteDosAttributes(const std::filesystem::path& path, DWORD attributes) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes & kSettable));
    return ::lsetxattr(path.c_str(), kAttributeName, text, static_cast<size_t>(length), 0) == 0;
}

bool WriteEntryAttributes(const HostLocation& location, DWORD attributes) {
    const FolderChange change(location.Folder());
    return WriteDosAttributes(location.ShortHostPath(), attributes);
}

}  // namespace win32
