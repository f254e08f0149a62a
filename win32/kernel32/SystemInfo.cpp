// Version, environment, directories, command line and the end of the process.
#include "kernel32/Exports.h"
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "kernel32/ProcessEnvironment.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/image.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

// Copies `text` as Windows' directory and environment functions do: the length without the
// terminator when it fits, otherwise the size needed with the terminator, nothing copied.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

std::string& CommandLineText() {
    static std::string text = "mendrix";
    return text;
}

std::function<int(int)>& ProcessExitFilter() {
    static std::function<int(int)> filter;
    return filter;
}

void SetProcessExitFilter(std::function<int(int)> filter) { ProcessExitFilter() = std::move(filter); }

std::string ModuleFileName() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("mendrix") : self.string();
}

}  // namespace win32

using namespace win32;

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA versionInfo) {
    if (versionInfo == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const WindowsVersion& version = CurrentMachine().Config().version;
    DWORD size = versionInfo->dwOSVersionInfoSize;
    // The extended structure exists from Windows 2000 on; older systems refuse its size.
    bool extendedKnown = version.IsNT() && version.major >= 5;
    if (size != sizeof(OSVERSIONINFOA) && !(size == sizeof(OSVERSIONINFOEXA) && extendedKnown)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    versionInfo->dwMajorVersion = version.major;
    versionInfo->dwMinorVersion = version.minor;
    // The 9x family keeps its version in the high word of the build number.
    versionInfo->dwBuildNumber =
        version.IsNT() ? version.build : ((version.major << 24) | (version.minor << 16) | (version.build & 0xFFFF));
    versionInfo->dwPlatformId = version.platformId;
    std::memset(versionInfo->szCSDVersion, 0, sizeof versionInfo->szCSDVersion);
    std::strncpy(versionInfo->szCSDVersion, version.servicePack.c_str(), sizeof versionInfo->szCSDVersion - 1);
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto* extended = reinterpret_cast<LPOSVERSIONINFOEXA>(versionInfo);
        const char* digits = std::strpbrk(version.servicePack.c_str(), "0123456789");
        extended->wServicePackMajor = static_cast<WORD>(digits ? std::atoi(digits) : 0);
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = 1;  // VER_NT_WORKSTATION
        extended->wReserved = 0;
    }
    return TRUE;
}

DWORD WINAPI GetVersion() {
    const WindowsVersion& version = CurrentMachine().Config().version;
    DWORD numbers = ((version.minor & 0xFF) << 8) | (version.major & 0xFF);
    if (version.IsNT()) return ((version.build & 0xFFFF) << 16) | numbers;
    return 0x80000000u | ((version.build & 0x7FFF) << 16) | numbers;
}

LPSTR WINAPI GetCommandLineA() { return CommandLineText().data(); }

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const auto& environment = CurrentMachine().Config().environment;
    auto found = name ? environment.find(name) : environment.end();
    if (found == environment.end()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyOut(found->second, buffer, size);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto& environment = CurrentMachine().Config().environment;
    std::string result;
    for (const char* p = source; *p != '\0';) {
        const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
        if (close != nullptr) {
            auto found = environment.find(std::string(p + 1, close));
            if (found != environment.end() && close > p + 1) {
                result += found->second;
                p = close + 1;
                continue;
            }
            // An unknown name stays as written; its closing percent may open the next name.
            result.append(p, close);
            p = close;
            continue;
        }
        result.push_back(*p++);
    }
    DWORD needed = static_cast<DWORD>(result.size() + 1);
    if (destination != nullptr && needed <= size) std::memcpy(destination, result.c_str(), needed);
    return needed;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string name = ModuleFileName();
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Windows truncates to the buffer, terminates it, and reports the buffer's size.
    if (name.size() + 1 > size) {
        std::memcpy(fileName, name.c_str(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return CopyOut(CurrentMachine().Config().SystemDirectory(), buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return CopyOut(CurrentMachine().Config().windowsDirectory, buffer, size);
}

void WINAPI ExitProcess(UINT exitCode) {
    if (HasCurrentMachine()) CurrentMachine().Record({{"event", "ExitProcess"}, {"exitCode", exitCode}});
    const int code = ProcessExitFilter() ? ProcessExitFilter()(static_cast<int>(exitCode)) : static_cast<int>(exitCode);
    std::fflush(nullptr);
    std::exit(code);
}

WIN32_EXPORT("KERNEL32.DLL", GetVersionExA);
WIN32_EXPORT("KERNEL32.DLL", GetVersion);
WIN32_EXPORT("KERNEL32.DLL", GetCommandLineA);
WIN32_EXPORT("KERNEL32.DLL", GetEnvironmentVariableA);
WIN32_EXPORT("KERNEL32.DLL", ExpandEnvironmentStringsA);
WIN32_EXPORT("KERNEL32.DLL", GetModuleFileNameA);
WIN32_EXPORT("KERNEL32.DLL", GetSystemDirectoryA);
WIN32_EXPORT("KERNEL32.DLL", GetWindowsDirectoryA);
WIN32_EXPORT("KERNEL32.DLL", ExitProcess);
