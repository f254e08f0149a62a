// Another file system mounted inside a drive's folder (or a bind mount there) is not part of the
// drive: Windows would show such a place as a mount point, a junction, which is never entered.
#pragma once

#include <string>

namespace win32 {

// Whether the entry `name` of the open folder `folder` is the root of a mount; a link never is.
bool IsMountRoot(int folder, const std::string& name);

}  // namespace win32
