// The access token of the program's own process: opening it, reading its user, groups and
// privileges, and enabling or disabling privileges. The token lives in the machine's
// configuration, so that a change lasts as long as the process.
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "kernel32/Exports.h"
#include "kernel32/ProcessObject.h"
#include "machine/Machine.h"
#include "security/LocalSystem.h"
#include "security/PrivilegeNames.h"
#include "win32/errors.h"
#include "win32/process.h"
#include "win32/security.h"

namespace {

using namespace win32;

struct TokenObject : KernelObject {
    explicit TokenObject(DWORD granted) : access(granted) {}
    DWORD access;
};

// The token behind `handle` when the handle grants `needed`; sets the last error otherwise.
TokenObject* OpenedToken(HANDLE handle, DWORD needed) {
    auto* token = LookupHandleAs<TokenObject>(handle);
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((token->access & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return token;
}

ProcessToken& TheToken() { return CurrentMachine().MutableConfig().token; }

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

void PointAt(BYTE* block, size_t pointerOffset, size_t targetOffset) {
    void* target = block + targetOffset;
    std::memcpy(block + pointerOffset, &target, sizeof target);
}

// The information of one class in the layout GetTokenInformation returns: the fixed part, then
// the SIDs it points to. The pointers are set once the block lies in the caller's buffer.
struct Layout {
    std::vector<BYTE> bytes;
    std::vector<std::pair<size_t, size_t>> pointers;  // where a pointer goes, what it points at
};

// A count of entries (a DWORD at the start) and room for the entries at `listOffset`.
size_t BeginList(Layout& layout, size_t listOffset, size_t entrySize, size_t count) {
    layout.bytes.resize(listOffset + count * entrySize);
    DWORD entries = static_cast<DWORD>(count);
    std::memcpy(layout.bytes.data(), &entries, sizeof entries);
    return listOffset;
}

std::optional<Layout> LayOut(TOKEN_INFORMATION_CLASS informationClass) {
    const ProcessToken& token = TheToken();
    Layout layout;
    switch (informationClass) {
        case TokenUser: {
            layout.bytes.resize(sizeof(TOKEN_USER));
            layout.pointers.push_back({offsetof(TOKEN_USER, User.Sid), layout.bytes.size()});
            layout.bytes.insert(layout.bytes.end(), token.user.begin(), token.user.end());
            return layout;
        }
        case TokenGroups: {
            size_t groupsAt = BeginList(layout, offsetof(TOKEN_GROUPS, Groups), sizeof(SID_AND_ATTRIBUTES),
                                        token.groups.size());
            for (size_t i = 0; i < token.groups.size(); ++i) {
                size_t entry = groupsAt + i * sizeof(SID_AND_ATTRIBUTES);
                std::memcpy(&layout.bytes[entry + offsetof(SID_AND_ATTRIBUTES, Attributes)],
                            &token.groups[i].attributes, sizeof(DWORD));
                layout.pointers.push_back({entry + offsetof(SID_AND_ATTRIBUTES, Sid), layout.bytes.size()});
                layout.bytes.insert(layout.bytes.end(), token.groups[i].sid.begin(), token.groups[i].sid.end());
            }
            return layout;
        }
        case TokenPrivileges: {
            size_t privilegesAt = BeginList(layout, offsetof(TOKEN_PRIVILEGES, Privileges),
                                            sizeof(LUID_AND_ATTRIBUTES), token.privileges.size());
            for (size_t i = 0; i < token.privileges.size(); ++i) {
                LUID_AND_ATTRIBUTES entry{token.privileges[i].luid, token.privileges[i].attributes};
                std::memcpy(&layout.bytes[privilegesAt + i * sizeof entry], &entry, sizeof entry);
            }
            return layout;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
    if (token == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (process != CurrentProcessPseudoHandle()) {
        auto* opened = LookupHandleAs<ProcessObject>(process);
        if (opened == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!(opened->access & PROCESS_QUERY_INFORMATION)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    *token = NewHandle(std::make_unique<TokenObject>(desiredAccess));
    return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                DWORD informationLength, PDWORD returnLength) {
    if (OpenedToken(token, TOKEN_QUERY) == nullptr) return FALSE;
    std::optional<Layout> layout = LayOut(informationClass);
    if (!layout) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (returnLength == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *returnLength = static_cast<DWORD>(layout->bytes.size());
    if (information == nullptr || informationLength < layout->bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* block = static_cast<BYTE*>(information);
    std::memcpy(block, layout->bytes.data(), layout->bytes.size());
    for (const auto& [pointer, target] : layout->pointers) PointAt(block, pointer, target);
    return TRUE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
    if (!IsLocalSystemName(systemName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    std::optional<LUID> value = name ? PrivilegeValue(name) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    if (luid == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *luid = *value;
    return TRUE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
    DWORD needed = TOKEN_ADJUST_PRIVILEGES | (previousState ? TOKEN_QUERY : 0);
    if (OpenedToken(token, needed) == nullptr) return FALSE;
    if (!disableAllPrivileges && newState == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Works on a copy, so that a previous-state buffer that is too small changes nothing.
    std::vector<TokenPrivilege> privileges = TheToken().privileges;
    std::vector<LUID_AND_ATTRIBUTES> changed;
    bool notAllAssigned = false;
    auto change = [&changed](std::vector<TokenPrivilege>::iterator held, DWORD enabled) {
        if ((held->attributes & SE_PRIVILEGE_ENABLED) == enabled) return;
        changed.push_back({held->luid, held->attributes});
        held->attributes = (held->attributes & ~SE_PRIVILEGE_ENABLED) | enabled;
    };
    if (disableAllPrivileges) {
        for (auto held = privileges.begin(); held != privileges.end(); ++held) change(held, 0);
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& wanted = newState->Privileges[i];
            auto held = privileges.begin();
            while (held != privileges.end() && !SameLuid(held->luid, wanted.Luid)) ++held;
            if (held == privileges.end()) {
                notAllAssigned = true;
                continue;
            }
            if (wanted.Attributes & SE_PRIVILEGE_REMOVED) {
                changed.push_back({held->luid, held->attributes});
                privileges.erase(held);
                continue;
            }
            change(held, wanted.Attributes & SE_PRIVILEGE_ENABLED);
        }
    }
    if (previousState != nullptr) {
        DWORD size = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + changed.size() * sizeof(LUID_AND_ATTRIBUTES));
        if (returnLength != nullptr) *returnLength = size;
        if (bufferLength < size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        previousState->PrivilegeCount = static_cast<DWORD>(changed.size());
        std::memcpy(previousState->Privileges, changed.data(), changed.size() * sizeof(LUID_AND_ATTRIBUTES));
    }
    TheToken().privileges = std::move(privileges);
    SetLastError(notAllAssigned ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

WIN32_EXPORT("ADVAPI32.DLL", OpenProcessToken);
WIN32_EXPORT("ADVAPI32.DLL", GetTokenInformation);
WIN32_EXPORT("ADVAPI32.DLL", LookupPrivilegeValueA);
WIN32_EXPORT("ADVAPI32.DLL", AdjustTokenPrivileges);
