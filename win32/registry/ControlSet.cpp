#include "registry/ControlSet.h"

#include <cstdio>

#include "hive/NameFolding.h"
#include "win32/registry.h"

namespace win32 {

bool IsCurrentControlSetLink(const KeyPath& parent, std::string_view name) {
    return hive::NamesEqual(name, "CurrentControlSet") && PathsEqual(parent, KeyPath{"HKEY_LOCAL_MACHINE", "SYSTEM"});
}

std::optional<hive::NodeId> CurrentControlSet(const hive::Hive& hive, hive::NodeId systemKey) {
    const std::optional<hive::NodeId> select = hive.FindChild(systemKey, "Select");
    if (!select) return std::nullopt;
    const std::optional<hive::ValueId> current = hive.FindValue(*select, "Current");
    if (!current) return std::nullopt;
    const hive::ValueData data = hive.ReadValue(*current);
    if (data.type != REG_DWORD || data.bytes.size() != 4) return std::nullopt;
    const std::uint32_t number = data.bytes[0] | (data.bytes[1] << 8) | (data.bytes[2] << 16) |
                                 (static_cast<std::uint32_t>(data.bytes[3]) << 24);
    // Control sets are numbered 001 to 999.
    if (number == 0 || number > 999) return std::nullopt;
    char name[16];
    std::snprintf(name, sizeof name, "ControlSet%03u", static_cast<unsigned>(number));
    return hive.FindChild(systemKey, name);
}

}  // namespace win32
