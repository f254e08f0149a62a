// The privileges Windows knows, by name and by the identifier (LUID) the local system gives them.
#pragma once

#include <optional>
#include <string_view>

#include "win32/security.h"

namespace win32 {

// Names are compared without regard to case, as LookupPrivilegeValue does.
std::optional<LUID> PrivilegeValue(std::string_view name);

}  // namespace win32
