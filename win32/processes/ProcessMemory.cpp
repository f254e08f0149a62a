// Windows keeps a process's list of loaded modules in the process itself: the environment
// block (PEB) points to the loader data, whose in-memory-order list runs through one entry per
// module, each naming its file with UTF-16 strings in the same address space. Another process
// finds them only by reading, so they are laid out here byte for byte as 64-bit Windows lays
// them out, at addresses of the process's own space:
//
//     0x7FFDF000  PEB: ImageBaseAddress, Ldr = 0x7F800000
//     0x7FFDE000  the first thread's TEB, the next thread's a page below, and so on
//     0x7F800000  PEB_LDR_DATA, then one LDR_DATA_TABLE_ENTRY per 0x100 bytes from 0x7F800100,
//                 then the modules' full names (each BaseDllName points into its FullDllName)
//     0x7F004000  the first thread's stack (16 KiB), the next thread's 32 KiB higher
#include "processes/ProcessMemory.h"

#include <cstring>
#include <string>

#include "kernel32/PathArguments.h"
#include "processes/SystemArea.h"
#include "win32/ntdll.h"

namespace win32 {
namespace {

// The head of a thread environment block, up to the member that leads to the process's block.
struct TebHead {
    NT_TIB NtTib;
    PVOID EnvironmentPointer;
    CLIENT_ID ClientId;
    PVOID ActiveRpcHandle;
    PVOID ThreadLocalStoragePointer;
    PVOID ProcessEnvironmentBlock;
};
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(TebHead, ClientId) == 0x40 && offsetof(TebHead, ProcessEnvironmentBlock) == 0x60);
#endif

constexpr ULONG_PTR kEntryStride = 0x100;
constexpr ULONG_PTR kFirstEntry = kLoaderDataAddress + kEntryStride;
static_assert(sizeof(LDR_DATA_TABLE_ENTRY) <= kEntryStride && sizeof(PEB_LDR_DATA) <= kEntryStride);

ULONG_PTR PageUp(ULONG_PTR value) { return (value + kPageSize - 1) & ~(kPageSize - 1); }

template <class T>
T* At(ULONG_PTR address) {
    return reinterpret_cast<T*>(address);
}

template <class Record>
void WriteRecord(AddressSpace& space, ULONG_PTR address, const Record& record) {
    space.Write(address, reinterpret_cast<const BYTE*>(&record), sizeof record);
}

void SetLinks(LIST_ENTRY& entry, ULONG_PTR previous, ULONG_PTR next) {
    entry.Blink = At<LIST_ENTRY>(previous);
    entry.Flink = At<LIST_ENTRY>(next);
}

// The loader data and the entries of `modules`, the main module first; each list runs from the
// head at its offset in PEB_LDR_DATA through the same offset of every entry and back.
void WriteLoaderData(AddressSpace& space, const std::vector<ModuleConfig>& modules) {
    const size_t count = modules.size();
    ULONG_PTR names = kFirstEntry + count * kEntryStride;
    std::vector<std::u16string> fullNames;
    ULONG_PTR end = names;
    for (const ModuleConfig& module : modules) {
        fullNames.push_back(WideName(module.path));
        end += (fullNames.back().size() + 1) * sizeof(char16_t);
    }
    space.Commit({kLoaderDataAddress, PageUp(end) - kLoaderDataAddress, PAGE_READWRITE, MEM_PRIVATE});

    auto entryAt = [](size_t index) { return kFirstEntry + index * kEntryStride; };
    // Each list runs from its head in PEB_LDR_DATA through its links in the entries and back;
    // the program's own image is never initialised as a library, so that list leaves it out.
    struct ModuleList {
        size_t headOffset;
        size_t linkOffset;
        size_t first;
    };
    const ModuleList lists[] = {
        {offsetof(PEB_LDR_DATA, InLoadOrderModuleList), offsetof(LDR_DATA_TABLE_ENTRY, InLoadOrderLinks), 0},
        {offsetof(PEB_LDR_DATA, InMemoryOrderModuleList), offsetof(LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks), 0},
        {offsetof(PEB_LDR_DATA, InInitializationOrderModuleList),
         offsetof(LDR_DATA_TABLE_ENTRY, InInitializationOrderLinks), 1},
    };
    auto listEntry = [](auto& record, size_t offset) -> LIST_ENTRY& {
        return *reinterpret_cast<LIST_ENTRY*>(reinterpret_cast<BYTE*>(&record) + offset);
    };
    PEB_LDR_DATA data{};
    data.Length = sizeof data;
    data.Initialized = TRUE;
    for (const ModuleList& list : lists) {
        ULONG_PTR head = kLoaderDataAddress + list.headOffset;
        bool empty = list.first >= count;
        SetLinks(listEntry(data, list.headOffset), empty ? head : entryAt(count - 1) + list.linkOffset,
                  empty ? head : entryAt(list.first) + list.linkOffset);
    }
    WriteRecord(space, kLoaderDataAddress, data);

    for (size_t i = 0; i < count; ++i) {
        LDR_DATA_TABLE_ENTRY entry{};
        for (const ModuleList& list : lists) {
            if (i < list.first) continue;
            ULONG_PTR head = kLoaderDataAddress + list.headOffset;
            SetLinks(listEntry(entry, list.linkOffset), i == list.first ? head : entryAt(i - 1) + list.linkOffset,
                      i + 1 == count ? head : entryAt(i + 1) + list.linkOffset);
        }
        entry.DllBase = At<void>(modules[i].base);
        entry.EntryPoint = At<void>(modules[i].base + kPageSize);
        entry.SizeOfImage = modules[i].size;
        const std::u16string& full = fullNames[i];
        size_t slash = full.find_last_of(u'\\');
        size_t baseStart = slash == std::u16string::npos ? 0 : slash + 1;
        entry.FullDllName.Length = static_cast<USHORT>(full.size() * sizeof(char16_t));
        entry.FullDllName.MaximumLength = static_cast<USHORT>(entry.FullDllName.Length + sizeof(char16_t));
        entry.FullDllName.Buffer = At<WCHAR>(names);
        entry.BaseDllName.Length = static_cast<USHORT>((full.size() - baseStart) * sizeof(char16_t));
        entry.BaseDllName.MaximumLength = static_cast<USHORT>(entry.BaseDllName.Length + sizeof(char16_t));
        entry.BaseDllName.Buffer = At<WCHAR>(names + baseStart * sizeof(char16_t));
        entry.LoadCount = 0xFFFF;
        WriteRecord(space, entryAt(i), entry);
        space.Write(names, reinterpret_cast<const BYTE*>(full.c_str()), (full.size() + 1) * sizeof(char16_t));
        names += (full.size() + 1) * sizeof(char16_t);
    }
}

void WriteThreads(AddressSpace& space, const ProcessConfig& process) {
    for (size_t i = 0; i < process.threads.size(); ++i) {
        space.Commit({StackLimit(i), kStackSize, PAGE_READWRITE, MEM_PRIVATE});
        space.Commit({TebAddress(i), kPageSize, PAGE_READWRITE, MEM_PRIVATE});
        TebHead teb{};
        teb.NtTib.StackBase = At<void>(StackBase(i));
        teb.NtTib.StackLimit = At<void>(StackLimit(i));
        teb.NtTib.Self = At<NT_TIB>(TebAddress(i));
        teb.ClientId.UniqueProcess = At<void>(process.pid);
        teb.ClientId.UniqueThread = At<void>(process.threads[i].tid);
        teb.ProcessEnvironmentBlock = At<void>(kPebAddress);
        WriteRecord(space, TebAddress(i), teb);
    }
}

void WriteMemory(AddressSpace& space, const ProcessConfig& process) {
    for (const MemoryConfig& memory : process.memory) {
        ULONG_PTR base = memory.address & ~(kPageSize - 1);
        if (space.RegionAt(memory.address) == nullptr || space.RegionAt(memory.address)->type != MEM_IMAGE)
            space.Commit({base, PageUp(memory.address + memory.size) - base,
                          memory.protect ? memory.protect : static_cast<DWORD>(PAGE_READWRITE),
                          memory.type ? memory.type : static_cast<DWORD>(MEM_PRIVATE)});
        space.Write(memory.address, memory.bytes.data(), memory.bytes.size());
    }
}

std::shared_ptr<AddressSpace> Build(const ProcessConfig& process) {
    auto space = std::make_shared<AddressSpace>();
    if (!process.HasUserSpace()) return space;
    for (size_t i = 0; i < process.modules.size(); ++i) {
        if (i == 0 && process.own) continue;
        const ModuleConfig& module = process.modules[i];
        space->Commit({module.base, PageUp(module.size), PAGE_EXECUTE_READ, MEM_IMAGE});
    }
    WriteMemory(*space, process);
    space->Commit({kPebAddress, kPageSize, PAGE_READWRITE, MEM_PRIVATE});
    PEB peb{};
    peb.Mutant = At<void>(~ULONG_PTR{0});
    peb.ImageBaseAddress = At<void>(process.ImageBase());
    peb.Ldr = At<PEB_LDR_DATA>(kLoaderDataAddress);
    WriteRecord(*space, kPebAddress, peb);
    WriteLoaderData(*space, process.modules);
    WriteThreads(*space, process);
    return space;
}

}  // namespace

const AddressSpace& AddressSpaceOf(ProcessConfig& process) {
    if (!process.addressSpace) process.addressSpace = Build(process);
    return *process.addressSpace;
}

ULONG_PTR PebAddressOf(const ProcessConfig& process) { return process.HasUserSpace() ? kPebAddress : 0; }

ULONG_PTR TebAddressOf(const ProcessConfig& process, size_t index) {
    return process.HasUserSpace() && index < process.threads.size() ? TebAddress(index) : 0;
}

}  // namespace win32
