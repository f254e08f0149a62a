#include "platform/DynamicFunctions.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

DynamicDll Advapi32Dll = {"ADVAPI32.DLL", nullptr};
DynamicDll Kernel32Dll = {"KERNEL32.DLL", nullptr};
DynamicDll NtdllDll = {"NTDLL.DLL", nullptr};

namespace {

void StoreInSlot(void* slot, FARPROC address) { std::memcpy(slot, &address, sizeof address); }

void FreeDynamicModules() {
    for (DynamicDll* module : {&Advapi32Dll, &Kernel32Dll, &NtdllDll}) {
        if (module->Handle != nullptr) FreeLibrary(module->Handle);
        module->Handle = nullptr;
    }
}

// Registered before main, so that the modules are freed however the program ends normally.
[[maybe_unused]] const int kModulesFreedAtExit = std::atexit(FreeDynamicModules);

}  // namespace

FARPROC ResolveDynamicFunction(DynamicDll& module, const char* name, void* slot, FallbackGetter getter) {
    if (module.Handle == nullptr) module.Handle = LoadLibraryA(module.Name);
    if (module.Handle != nullptr) {
        if (FARPROC address = GetProcAddress(module.Handle, name)) {
            StoreInSlot(slot, address);
            return address;
        }
        if (getter != nullptr) {
            if (FARPROC fallback = getter()) {
                StoreInSlot(slot, fallback);
                return fallback;
            }
        }
    }
    throw new _dynamic_dll_exception{name};
}

void ResetDynamicFunctions() {
    FreeDynamicModules();
    DynamicFunctionSlots = DynamicBindingEntries;
}
