// machine.json "registryAccess": keys whose access lists deny this process some rights, as a
// threat leaves its keys so that administrators cannot delete them; and "registryWriteFaults":
// keys whose values cannot be written, as when a hive cannot grow.
#pragma once

#include <nlohmann/json.hpp>

namespace win32 {

// Hands each entry of both to the registry. Throws std::runtime_error naming the entry and its
// fault.
void DeclareMachineKeyAccess(const nlohmann::json& document);

}  // namespace win32
