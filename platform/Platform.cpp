#include "platform/Platform.h"

#include <cstring>

PlatformFlagSet PlatformFlags;
int OfflineSystem = 0;

int IdentifyPlatform() {
    OSVERSIONINFOEXA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    auto* plain = reinterpret_cast<LPOSVERSIONINFOA>(&version);
    if (!GetVersionExA(plain)) {
        // Systems before Windows 2000 know only the plain structure.
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(plain)) return 0;
    }
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        PlatformFlags.IsNT = 1;
        if (version.dwMajorVersion <= 4) {
            PlatformFlags.IsNT4 = 1;
            return 1;
        }
        if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0) {
            PlatformFlags.IsWin2000 = 1;
            return 1;
        }
        return version.dwMajorVersion == 5 && version.dwMinorVersion == 1;
    }
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && version.dwMajorVersion == 4) {
        PlatformFlags.Is9x = 1;
        if (version.dwMinorVersion == 0 || version.dwMinorVersion == 10) return 1;
        if (version.dwMinorVersion == 90) {
            PlatformFlags.IsWinME = 1;
            return 1;
        }
    }
    return 0;
}

int IsNTSystem() {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

DWORD WindowsMajorVersion() {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) ? version.dwMajorVersion : 0;
}

int CheckBootMode(int required) {
    int current = GetSystemMetrics(SM_CLEANBOOT);
    switch (required) {
        case 0: return current == 0;
        case 1: return current == 1 || current == 2;
        case 2: return current == 2;
        default: return 1;
    }
}

int ReadRegistryString(HKEY root, const char* subKey, const char* valueName, char* buffer) {
    HKEY key = nullptr;
    if (RegOpenKeyA(root, subKey, &key) != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    DWORD size = kRegistryStringBufferSize;
    LONG result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}
