// The native snapshot walk on any bytes: the first part of the input is the process table the
// kernel answers, the rest the memory of every process (its environment block at kMemoryBase).
// Walking the list, its names, paths, threads and modules must neither crash nor read outside
// what was given, nor hang on a looping loader list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/DynamicFunctions.h"
#include "processes/ChildLists.h"

DynamicFunctionSlotSet DynamicFunctionSlots{};

namespace {

constexpr ULONG_PTR kMemoryBase = 0x10000;

std::vector<BYTE> table;
std::vector<BYTE> memory;

NTSTATUS NTAPI QueryTable(SYSTEM_INFORMATION_CLASS, PVOID buffer, ULONG size, PULONG returnLength) {
    *returnLength = static_cast<ULONG>(table.size());
    if (table.size() > size) return static_cast<NTSTATUS>(0xC0000004UL);
    if (!table.empty()) std::memcpy(buffer, table.data(), table.size());
    return 0;
}

NTSTATUS NTAPI OpenProcessById(PHANDLE process, ACCESS_MASK, POBJECT_ATTRIBUTES, PCLIENT_ID) {
    *process = reinterpret_cast<HANDLE>(0x40);
    return 0;
}

NTSTATUS NTAPI Close(HANDLE) { return 0; }

NTSTATUS NTAPI QueryBasic(HANDLE, PROCESSINFOCLASS, PVOID information, ULONG length, PULONG) {
    NativeProcessBasicInformation basic{};
    basic.PebBaseAddress = kMemoryBase;
    if (length != sizeof basic) return static_cast<NTSTATUS>(0xC0000004UL);
    std::memcpy(information, &basic, sizeof basic);
    return 0;
}

NTSTATUS NTAPI ReadMemory(HANDLE, PVOID address, PVOID buffer, SIZE_T size, PSIZE_T read) {
    auto at = reinterpret_cast<ULONG_PTR>(address);
    *read = 0;
    if (at < kMemoryBase || at - kMemoryBase > memory.size() || size > memory.size() - (at - kMemoryBase))
        return static_cast<NTSTATUS>(0x8000000DUL);
    if (size != 0) std::memcpy(buffer, memory.data() + (at - kMemoryBase), size);
    *read = size;
    return 0;
}

void WalkModules(ModuleCursor* modules) {
    if (modules == nullptr) return;
    do {
        modules->Name();
        modules->Path();
        modules->Seek(modules->EndAddress());
    } while (modules->MoveNext());
    modules->SeekMainModule();
    modules->Release();
}

void WalkThreads(ThreadCursor* threads) {
    if (threads == nullptr) return;
    volatile DWORD sink = 0;
    do sink = sink + threads->ThreadId() + threads->OwnerProcessId() + static_cast<DWORD>(threads->PriorityDelta());
    while (threads->MoveNext());
    threads->Release();
}

}  // namespace

// The layer's answers that the walk reaches: text conversion and the start offsets.
int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWSTR wide, int wideLength, LPSTR out, int outSize, LPCSTR, LPBOOL) {
    if (wideLength > outSize) return 0;
    for (int i = 0; i < wideLength; ++i) out[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    return wideLength;
}

void MeasureThreadStartOffsets(ULONG_PTR* createdThread, ULONG_PTR* mainThread) {
    *createdThread = 0;
    *mainThread = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t split = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (size - 1);
    table.assign(data + 2, data + 2 + split);
    memory.assign(data + 2 + split, data + size);
    DynamicFunctionSlots.NtQuerySystemInformation = QueryTable;
    DynamicFunctionSlots.NtOpenProcess = OpenProcessById;
    DynamicFunctionSlots.NtClose = Close;
    DynamicFunctionSlots.NtQueryInformationProcess = QueryBasic;
    DynamicFunctionSlots.NtReadVirtualMemory = ReadMemory;

    ProcessCursor* processes = OpenNativeProcessList(5);
    if (processes == nullptr) return 0;
    do {
        processes->Name();
        processes->Path();
        WalkThreads(processes->GetThreads());
        WalkModules(processes->GetModules());
    } while (processes->MoveNext());
    processes->Release();
    return 0;
}
