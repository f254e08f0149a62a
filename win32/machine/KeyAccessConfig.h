// machine.json "registryAccess": keys whose access lists deny this process some rights, as a
// threat leaves its keys so that administrators cannot delete them.
#pragma once

#include <nlohmann/json.hpp>

namespace win32 {

// Hands each entry to the registry. Throws std::runtime_error naming the entry and its fault.
void DeclareMachineKeyAccess(const nlohmann::json& document);

}  // namespace win32
