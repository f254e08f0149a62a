#include "security/LocalSystem.h"

#include <string_view>

#include "machine/Machine.h"

namespace win32 {

bool IsLocalSystemName(LPCSTR systemName) {
    if (systemName == nullptr || *systemName == '\0') return true;
    std::string_view name = systemName;
    if (name.starts_with("\\\\")) name.remove_prefix(2);
    const auto& environment = CurrentMachine().Config().environment;
    auto computer = environment.find("COMPUTERNAME");
    return computer != environment.end() && EqualNoCase(name, computer->second);
}

}  // namespace win32
