#include "machine/MountRoot.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace win32 {

bool IsMountRoot(int folder, const std::string& name) {
    struct statx entry {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &entry) != 0)
        return false;
    if (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels before 5.8 do not say; another file system at least shows another device.
    struct statx parent {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &parent) != 0) return false;
    return entry.stx_dev_major != parent.stx_dev_major || entry.stx_dev_minor != parent.stx_dev_minor;
}

}  // namespace win32
