// Choosing the back-end: the kernel's process table on NT 4, 2000 and XP, Toolhelp on the 9x
// family and on later NT versions, and on NT when the table yields nothing.
#include "platform/DynamicFunctions.h"
#include "processes/ChildLists.h"

namespace {

void EnableDebugPrivilegeOnce() {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    HANDLE token = nullptr;
    if (!system.OpenProcessToken(system.GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    EnableTokenPrivilege(token, "SeDebugPrivilege", true, nullptr);
    system.CloseHandle(token);
}

bool TableIsNative(const OSVERSIONINFOA& version) {
    return version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion <= 1);
}

}  // namespace

ProcessCursor* OpenProcessList(BYTE nativeOnly) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!DynamicFunctionSlots.GetVersionExA(&version)) return nullptr;
    bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    if (nt) {
        EnableDebugPrivilegeOnce();
        if (TableIsNative(version)) {
            ProcessCursor* native = OpenNativeProcessList(version.dwMajorVersion);
            if (native != nullptr) return native;
        }
    }
    if ((!nt && version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) || nativeOnly != 0) return nullptr;
    return OpenToolhelpProcessList();
}
