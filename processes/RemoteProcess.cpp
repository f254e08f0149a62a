#include "processes/RemoteProcess.h"

#include <cstddef>
#include <memory>

#include "platform/DynamicFunctions.h"

namespace {

constexpr ACCESS_MASK kReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr ULONG_PTR kLinkOffset = offsetof(NativeLoaderEntry, InMemoryOrderLinks);

}  // namespace

RemoteProcess::RemoteProcess(DWORD processId) {
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    CLIENT_ID client{};
    client.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId));
    HANDLE handle = nullptr;
    if (NT_SUCCESS(DynamicFunctionSlots.NtOpenProcess(&handle, kReadAccess, &attributes, &client))) handle_ = handle;
}

RemoteProcess::~RemoteProcess() {
    if (handle_ != nullptr) DynamicFunctionSlots.NtClose(handle_);
}

bool RemoteProcess::Read(ULONG_PTR address, void* out, SIZE_T size) {
    SIZE_T read = 0;
    NTSTATUS status = DynamicFunctionSlots.NtReadVirtualMemory(handle_, reinterpret_cast<PVOID>(address), out, size,
                                                               &read);
    return NT_SUCCESS(status) && read == size;
}

bool RemoteProcess::ReadLoaderStart(ULONG_PTR& imageBase, ULONG_PTR& firstLink) {
    if (!IsOpen()) return false;
    NativeProcessBasicInformation basic{};
    if (!NT_SUCCESS(DynamicFunctionSlots.NtQueryInformationProcess(handle_, ProcessBasicInformation, &basic,
                                                                   sizeof basic, nullptr)) ||
        basic.PebBaseAddress == 0)
        return false;
    NativeEnvironmentHead environment{};
    if (!Read(basic.PebBaseAddress, &environment, sizeof environment) || environment.Ldr == 0) return false;
    NativeLoaderData loader{};
    if (!Read(environment.Ldr, &loader, sizeof loader)) return false;
    firstLink = loader.InMemoryOrderModuleList.Flink;
    imageBase = environment.ImageBaseAddress;
    return firstLink != 0 && firstLink != environment.Ldr + offsetof(NativeLoaderData, InMemoryOrderModuleList);
}

bool RemoteProcess::ReadLoaderEntry(ULONG_PTR link, NativeLoaderEntry& entry) {
    return link >= kLinkOffset && Read(link - kLinkOffset, &entry, sizeof entry);
}

bool RemoteProcess::ReadText(const NativeString& text, TextCache& cache) {
    if (text.Buffer == 0 || !IsOpen()) return false;
    if (!cache.Reserve(text.MaximumLength)) return false;
    std::size_t characters = text.MaximumLength / sizeof(WCHAR);
    std::unique_ptr<WCHAR[]> wide(new (std::nothrow) WCHAR[characters + 1]);
    if (!wide || !Read(text.Buffer, wide.get(), characters * sizeof(WCHAR))) return false;
    NarrowText(wide.get(), characters, cache.Text(), cache.Capacity());
    return true;
}

std::vector<NativeLoaderEntry> ReadLoaderEntries(RemoteProcess& process, ULONG_PTR& imageBase) {
    std::vector<NativeLoaderEntry> entries;
    ULONG_PTR firstLink = 0;
    if (!process.ReadLoaderStart(imageBase, firstLink)) return entries;
    NativeLoaderEntry entry;
    if (!process.ReadLoaderEntry(firstLink, entry)) return entries;
    entries.push_back(entry);
    while (entries.size() < kMostLoaderEntries) {
        if (!process.ReadLoaderEntry(entries.back().InMemoryOrderLinks.Flink, entry)) {
            // The entry whose link led nowhere is not trusted either.
            entries.pop_back();
            break;
        }
        if (entry.InMemoryOrderLinks.Flink == 0 || entry.InMemoryOrderLinks.Flink == firstLink) break;
        entries.push_back(entry);
    }
    return entries;
}
