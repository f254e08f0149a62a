// CurrentControlSet: on a running NT-family system a link that the kernel creates at boot,
// absent from the SYSTEM hive on disk. Windows picks the control set named by the DWORD
// "Current" of SYSTEM\Select; this layer does the same when a path goes through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hive/Hive.h"
#include "registry/KeyPath.h"

namespace win32 {

// Whether `name`, below the key at `parent`, is the CurrentControlSet link to resolve.
bool IsCurrentControlSetLink(const KeyPath& parent, std::string_view name);

// The control set key that the DWORD "Current" of Select designates (ControlSet001 for 1),
// below `systemKey`; nothing when Select, its Current value or that control set is missing.
std::optional<hive::NodeId> CurrentControlSet(const hive::Hive& hive, hive::NodeId systemKey);

}  // namespace win32
