// Devices opened by name ("\\.\NAME"): only the maker's driver that machine.json describes exists;
// no such name ever reaches a file, a volume or a disk of the host or of the image.
#pragma once

#include <string>

#include "win32/types.h"

namespace win32 {

template <typename Char>
bool HasDevicePrefix(const Char* path) {
    return path != nullptr && path[0] == '\\' && path[1] == '\\' && path[2] == '.' && path[3] == '\\';
}

// Opens the device that `path` (with its prefix, UTF-8) names; sets the last error when it fails.
HANDLE OpenDevicePath(const std::string& path);

}  // namespace win32
