// Shared by the file functions of the layer.
#pragma once

#include <optional>

#include "machine/Machine.h"

namespace win32 {

DWORD ErrnoToWin32(int error);
// Resolves a file name argument into the image; on failure sets the last error.
std::optional<HostPath> ResolveForCall(LPCSTR fileName);

}  // namespace win32
