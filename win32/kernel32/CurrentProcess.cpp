// The program's own process and thread on the machine.
#include <set>

#include "kernel32/Exports.h"
#include "kernel32/ProcessObject.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/process.h"

namespace win32 {
namespace {

std::set<DWORD> ListedIds() {
    std::set<DWORD> ids;
    if (!HasCurrentMachine()) return ids;
    const nlohmann::json& document = CurrentMachine().Config().document;
    auto processes = document.is_object() ? document.find("processes") : document.end();
    if (processes == document.end() || !processes->is_array()) return ids;
    for (const nlohmann::json& process : *processes) {
        if (!process.is_object()) continue;
        if (auto pid = process.find("pid"); pid != process.end() && pid->is_number_unsigned())
            ids.insert(pid->get<DWORD>());
        if (auto threads = process.find("threads"); threads != process.end() && threads->is_array())
            for (const nlohmann::json& thread : *threads)
                if (thread.is_object() && thread.contains("tid") && thread["tid"].is_number_unsigned())
                    ids.insert(thread["tid"].get<DWORD>());
    }
    return ids;
}

// Windows draws process and thread ids from one pool.
DWORD FreeId(int skip) {
    std::set<DWORD> used = ListedIds();
    DWORD id = 3840;
    for (;; id += 4) {
        if (used.contains(id)) continue;
        if (skip-- == 0) return id;
    }
}

}  // namespace

DWORD OwnProcessId() { return FreeId(0); }
DWORD OwnThreadId() { return FreeId(1); }

}  // namespace win32

using namespace win32;

HANDLE WINAPI GetCurrentProcess() { return CurrentProcessPseudoHandle(); }

DWORD WINAPI GetCurrentProcessId() { return OwnProcessId(); }

HANDLE WINAPI GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD WINAPI GetCurrentThreadId() { return OwnThreadId(); }

// Opens the program's own process; any other id names no process that can be opened here.
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    if (processId == 0 || processId != OwnProcessId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewHandle(std::make_unique<ProcessObject>(processId, desiredAccess));
}

WIN32_EXPORT("KERNEL32.DLL", GetCurrentProcess);
WIN32_EXPORT("KERNEL32.DLL", GetCurrentProcessId);
WIN32_EXPORT("KERNEL32.DLL", GetCurrentThread);
WIN32_EXPORT("KERNEL32.DLL", GetCurrentThreadId);
WIN32_EXPORT("KERNEL32.DLL", OpenProcess);
