// The running system's kernel structures for the Windows 95/98 OpenThread emulation: plain
// memory of the 32-bit address space, checked before each access so that a wrong address
// becomes a Win9xKernelFault instead of a crash.
#include "platform/DynamicFunctions.h"
#include "platform/Win9xOpenThread.h"

namespace {

template <typename Value>
Value* At(DWORD address, bool write) {
    auto* pointer = reinterpret_cast<Value*>(static_cast<ULONG_PTR>(address));
    if (write ? IsBadWritePtr(pointer, sizeof(Value)) : IsBadReadPtr(pointer, sizeof(Value)))
        throw Win9xKernelFault{address};
    return pointer;
}

DWORD ReadDword(DWORD address) { return *At<DWORD>(address, false); }
void WriteDword(DWORD address, DWORD value) { *At<DWORD>(address, true) = value; }
WORD ReadWord(DWORD address) { return *At<WORD>(address, false); }
void WriteWord(DWORD address, WORD value) { *At<WORD>(address, true) = value; }

// A 64-bit process has no Windows 95/98 kernel beneath it: its addresses do not fit.
DWORD ThirtyTwoBit(ULONG_PTR address) {
    if (address > 0xFFFFFFFFu) throw Win9xKernelFault{0};
    return static_cast<DWORD>(address);
}

DWORD CurrentProcessDatabase() {
    auto* block = reinterpret_cast<BYTE*>(NtCurrentTeb());
    return ReadDword(ThirtyTwoBit(reinterpret_cast<ULONG_PTR>(block + 0x30)));
}

DWORD KernelBase() {
    HMODULE kernel = DynamicFunctionSlots.GetModuleHandleA("KERNEL32.DLL");
    if (kernel == nullptr) throw Win9xKernelFault{0};
    return ThirtyTwoBit(reinterpret_cast<ULONG_PTR>(kernel));
}

DWORD CallTableService(DWORD service, DWORD flags, DWORD table, DWORD size, DWORD mode) {
    using Service = DWORD(WINAPI*)(DWORD, DWORD, DWORD, DWORD);
    return reinterpret_cast<Service>(static_cast<ULONG_PTR>(service))(flags, table, size, mode);
}

const Win9xKernelAccess kRunningKernel = {ReadDword, WriteDword, ReadWord, WriteWord,
                                          CurrentProcessDatabase, KernelBase, CallTableService};

// Set before main: the Windows program always runs over a real kernel.
[[maybe_unused]] const bool kKernelInstalled = (Win9xKernel = &kRunningKernel, true);

}  // namespace
