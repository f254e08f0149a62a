// One privilege of a token, set only when it is not already in the state asked for, and counted
// as set only when the system assigned it (AdjustTokenPrivileges succeeds without assigning a
// privilege the token does not hold).
#include <cstddef>
#include <memory>
#include <new>

#include "platform/DynamicFunctions.h"
#include "processes/SnapshotCursor.h"

bool EnableTokenPrivilege(HANDLE token, const char* privilegeName, bool enable, BYTE* previousOut) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    LUID luid{};
    if (!system.LookupPrivilegeValueA(nullptr, privilegeName, &luid)) return false;
    DWORD needed = 0;
    if (!system.GetTokenInformation(token, TokenPrivileges, nullptr, 0, &needed) &&
        system.GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    const DWORD size = needed < sizeof(TOKEN_PRIVILEGES) ? sizeof(TOKEN_PRIVILEGES) : needed;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]());
    if (!buffer || !system.GetTokenInformation(token, TokenPrivileges, buffer.get(), size, &needed)) return false;
    const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.get());
    // The count comes from the system; the entries read must still lie inside the buffer.
    DWORD room = static_cast<DWORD>((size - offsetof(TOKEN_PRIVILEGES, Privileges)) / sizeof(LUID_AND_ATTRIBUTES));
    DWORD count = held->PrivilegeCount < room ? held->PrivilegeCount : room;
    for (DWORD i = 0; i < count; ++i) {
        const LUID_AND_ATTRIBUTES& entry = held->Privileges[i];
        if (entry.Luid.LowPart != luid.LowPart || entry.Luid.HighPart != luid.HighPart) continue;
        bool enabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        if (previousOut != nullptr) *previousOut = enabled ? 1 : 0;
        if (enabled == enable) return true;
        TOKEN_PRIVILEGES change{};
        change.PrivilegeCount = 1;
        change.Privileges[0].Luid = luid;
        change.Privileges[0].Attributes =
            enable ? entry.Attributes | SE_PRIVILEGE_ENABLED : entry.Attributes & ~SE_PRIVILEGE_ENABLED;
        system.SetLastError(ERROR_SUCCESS);
        return system.AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr) &&
               system.GetLastError() == ERROR_SUCCESS;
    }
    return false;
}
