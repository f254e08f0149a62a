// The temporary directory of the machine, as GetTempPath finds it.
#include <cstring>
#include <string>

#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "win32/kernel32.h"

namespace {

// The NT family takes TMP, TEMP, USERPROFILE and then the Windows directory; Windows 95, 98 and
// ME take TMP, TEMP and then the current directory.
std::string TempDirectory() {
    const win32::MachineConfig& config = win32::CurrentMachine().Config();
    for (const char* name : {"TMP", "TEMP"})
        if (auto found = config.environment.find(name); found != config.environment.end() && !found->second.empty())
            return found->second;
    if (config.version.IsNT()) {
        auto profile = config.environment.find("USERPROFILE");
        if (profile != config.environment.end() && !profile->second.empty()) return profile->second;
        return config.windowsDirectory;
    }
    return config.currentDirectory;
}

}  // namespace

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    std::string path = TempDirectory();
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    if (buffer == nullptr || path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

WIN32_EXPORT("KERNEL32.DLL", GetTempPathA);
