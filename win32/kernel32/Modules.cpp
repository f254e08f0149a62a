// The system modules of the machine and what they export. Every module the engine uses that the
// machine's Windows family has is always loaded, as the program's static imports are on Windows;
// a function that the machine's Windows version lacks (or that machine.json lists under
// "missingFunctions") is not found. The maker's
// control library is the one other module that loads (kernel32/ProductLibrary.h).
#include <set>
#include <string>

#include "kernel32/Exports.h"
#include "kernel32/ProductLibrary.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

struct Module {
    const char* name;
};

const Module kModules[] = {{"KERNEL32.DLL"}, {"ADVAPI32.DLL"}, {"NTDLL.DLL"},  {"USER32.DLL"},
                           {"VERSION.DLL"},  {"SHELL32.DLL"},  {"NETAPI32.DLL"}, {"SVRAPI.DLL"}};

// The server's functions come from netapi32 on the NT family and from svrapi on the 9x family;
// neither family has the other's module.
bool PresentOnMachine(const Module* module) {
    if (!HasCurrentMachine()) return true;
    const bool nt = CurrentMachine().Config().version.IsNT();
    if (std::string_view(module->name) == "NETAPI32.DLL") return nt;
    if (std::string_view(module->name) == "SVRAPI.DLL") return !nt;
    return true;
}

const Module* FindModule(std::string_view name) {
    std::string key = ToUpperAscii(name);
    if (size_t slash = key.find_last_of("\\/"); slash != std::string::npos) key.erase(0, slash + 1);
    if (!key.ends_with(".DLL")) key += ".DLL";
    for (const Module& module : kModules)
        if (key == module.name) return &module;
    return nullptr;
}

HMODULE HandleOf(const Module* module) { return reinterpret_cast<HMODULE>(const_cast<Module*>(module)); }

const Module* ModuleOf(HMODULE handle) {
    for (const Module& module : kModules)
        if (HandleOf(&module) == handle) return &module;
    return nullptr;
}

const char* const kTokenFunctions[] = {"OpenProcessToken", "OpenThreadToken", "GetTokenInformation",
                                       "AdjustTokenPrivileges", "LookupPrivilegeValueA", "LookupAccountSidA",
                                       "AllocateAndInitializeSid", "EqualSid", "FreeSid"};
const char* const kToolhelpFunctions[] = {"CreateToolhelp32Snapshot", "Process32First", "Process32Next",
                                          "Thread32First", "Thread32Next", "Module32First", "Module32Next",
                                          "Heap32ListFirst", "Heap32ListNext", "Heap32First", "Heap32Next"};

// What the Windows version of the machine does not have, before machine.json adds to it.
bool AbsentFromVersion(const WindowsVersion& version, std::string_view module, std::string_view name) {
    auto listed = [name](const auto& list) {
        for (const char* entry : list)
            if (name == entry) return true;
        return false;
    };
    if (!version.IsNT()) {
        // Windows 95, 98 and ME: no tokens, no deletion at restart through MoveFileEx, no native
        // API; OpenThread only from ME on.
        if (listed(kTokenFunctions) || name == "MoveFileExA" || name == "MoveFileExW") return true;
        if (EqualNoCase(module, "NTDLL.DLL")) return true;
        return name == "OpenThread" && version.minor < 90;
    }
    if (version.major <= 4) return name == "OpenThread" || listed(kToolhelpFunctions);
    return false;
}

bool Missing(std::string_view module, std::string_view name) {
    if (!HasCurrentMachine()) return false;
    const MachineConfig& config = CurrentMachine().Config();
    if (AbsentFromVersion(config.version, module, name)) return true;
    auto listed = config.document.find("missingFunctions");
    if (listed == config.document.end() || !listed->is_array()) return false;
    for (const auto& entry : *listed)
        if (entry.is_string() && entry.get<std::string>() == name) return true;
    return false;
}

}  // namespace
}  // namespace win32

using namespace win32;

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    const Module* module = fileName ? FindModule(fileName) : nullptr;
    if (module != nullptr && !PresentOnMachine(module)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (module == nullptr) {
        if (HMODULE product = LoadProductLibrary(fileName)) return product;
        // Nothing but the system's own modules and the described library loads from an image.
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return HandleOf(module);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr) return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x400000));
    return LoadLibraryA(moduleName);
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR procedureName) {
    if (IsProductLibrary(handle)) {
        bool named = reinterpret_cast<ULONG_PTR>(procedureName) >= 0x10000;
        FARPROC entry = named ? ProductLibraryEntry(procedureName) : nullptr;
        if (entry == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
        return entry;
    }
    const Module* module = ModuleOf(handle);
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Lookups by ordinal (a value below 0x10000 in place of a name) find nothing here.
    if (reinterpret_cast<ULONG_PTR>(procedureName) < 0x10000 || Missing(module->name, procedureName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ExportedAddress address = FindExport(module->name, procedureName);
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
    if (IsProductLibrary(handle)) {
        FreeProductLibrary();
        return TRUE;
    }
    if (ModuleOf(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", LoadLibraryA);
WIN32_EXPORT("KERNEL32.DLL", GetModuleHandleA);
WIN32_EXPORT("KERNEL32.DLL", GetProcAddress);
WIN32_EXPORT("KERNEL32.DLL", FreeLibrary);
