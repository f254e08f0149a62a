#include "platform/Win9xOpenThread.h"

#include "platform/DynamicFunctions.h"

const Win9xKernelAccess* Win9xKernel = nullptr;

namespace {

// Where the kernel keeps what the emulation needs.
constexpr DWORD kHandleTableOffset = 0x44;     // in the process database
constexpr DWORD kReferenceCountOffset = 2;     // 16 bits, in the thread database
constexpr DWORD kHandleEntrySize = 8;          // {access, object}, after a 32-bit entry count
constexpr DWORD kTableServiceEntry = 8;        // in KERNEL32's export address table
constexpr DWORD kTableServiceFlags = 0x1000C;
constexpr DWORD kTableGrowth = 16;
constexpr DWORD kThreadAccessMask = 0x1F03FF;  // every right a thread handle can carry
constexpr DWORD kInheritFlag = 0x80000000;

struct EmulationState {
    DWORD idMask = 0;
    DWORD tableService = 0;
    CRITICAL_SECTION lock{};
};

EmulationState State;

[[noreturn]] void NotAKernel(DWORD address) { throw Win9xKernelFault{address}; }

// Follows KERNEL32's headers to its export address table.
DWORD FindTableService(const Win9xKernelAccess& kernel) {
    DWORD base = kernel.KernelBase();
    if (kernel.ReadWord(base) != 0x5A4D) NotAKernel(base);  // "MZ"
    DWORD headers = base + kernel.ReadDword(base + 0x3C);
    if (kernel.ReadDword(headers) != 0x00004550) NotAKernel(headers);  // "PE\0\0"
    DWORD optional = headers + 24;
    if (kernel.ReadWord(optional) != 0x10B || kernel.ReadDword(optional + 92) == 0) NotAKernel(optional);
    DWORD exports = base + kernel.ReadDword(optional + 96);
    if (kernel.ReadDword(exports + 20) <= kTableServiceEntry) NotAKernel(exports);
    DWORD functions = base + kernel.ReadDword(exports + 28);
    return base + kernel.ReadDword(functions + 4 * kTableServiceEntry);
}

DWORD EntryAddress(DWORD table, DWORD entry) { return table + 4 + entry * kHandleEntrySize; }

class LockedTable {
public:
    LockedTable() { DynamicFunctionSlots.EnterCriticalSection(&State.lock); }
    ~LockedTable() { DynamicFunctionSlots.LeaveCriticalSection(&State.lock); }
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;
};

// The first free entry from number 1 on (entry 0 is never used); the table grows by 16 entries
// when it is full. Zero when it cannot grow.
DWORD TakeFreeEntry(const Win9xKernelAccess& kernel, DWORD processDatabase, DWORD& table) {
    table = kernel.ReadDword(processDatabase + kHandleTableOffset);
    DWORD count = kernel.ReadDword(table);
    for (DWORD entry = 1; entry < count; ++entry)
        if (kernel.ReadDword(EntryAddress(table, entry) + 4) == 0) return entry;
    DWORD grownCount = count + kTableGrowth;
    DWORD grown = kernel.CallTableService(State.tableService, kTableServiceFlags, table,
                                          grownCount * kHandleEntrySize + 4, 1);
    if (grown == 0) return 0;
    kernel.WriteDword(grown, grownCount);
    kernel.WriteDword(processDatabase + kHandleTableOffset, grown);
    table = grown;
    return count;
}

}  // namespace

bool PrepareWin9xOpenThread() {
    const Win9xKernelAccess* kernel = Win9xKernel;
    if (kernel == nullptr) return false;
    try {
        DWORD service = FindTableService(*kernel);
        DWORD mask = DynamicFunctionSlots.GetCurrentProcessId() ^ kernel->CurrentProcessDatabase();
        DynamicFunctionSlots.InitializeCriticalSection(&State.lock);
        State.tableService = service;
        State.idMask = mask;
        return true;
    } catch (...) {
        return false;
    }
}

HANDLE WINAPI Win9xOpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId) {
    const Win9xKernelAccess& kernel = *Win9xKernel;
    DWORD processDatabase = DynamicFunctionSlots.GetCurrentProcessId() ^ State.idMask;
    DWORD threadDatabase = threadId ^ State.idMask;
    DWORD access = desiredAccess & kThreadAccessMask;
    if (inheritHandle) access |= kInheritFlag;
    LockedTable locked;
    try {
        // Read before anything is written, so that an id naming no thread changes nothing.
        WORD references = kernel.ReadWord(threadDatabase + kReferenceCountOffset);
        DWORD table = 0;
        DWORD entry = TakeFreeEntry(kernel, processDatabase, table);
        if (entry == 0) return nullptr;
        kernel.WriteDword(EntryAddress(table, entry), access);
        kernel.WriteDword(EntryAddress(table, entry) + 4, threadDatabase);
        kernel.WriteWord(threadDatabase + kReferenceCountOffset, static_cast<WORD>(references + 1));
        return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry * 4));
    } catch (const Win9xKernelFault&) {
        DynamicFunctionSlots.SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}
