#include "kernel32/Handles.h"

#include <map>

namespace win32 {
namespace {

struct HandleTable {
    std::map<ULONG_PTR, std::unique_ptr<KernelObject>> objects;
    ULONG_PTR next = 4;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

}  // namespace

HANDLE NewHandle(std::unique_ptr<KernelObject> object) {
    HandleTable& table = Table();
    // Windows hands out multiples of four; so does this table, and never 0 or -1.
    ULONG_PTR value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

KernelObject* LookupHandle(HANDLE handle) {
    auto found = Table().objects.find(reinterpret_cast<ULONG_PTR>(handle));
    return found == Table().objects.end() ? nullptr : found->second.get();
}

bool CloseKernelHandle(HANDLE handle) {
    return Table().objects.erase(reinterpret_cast<ULONG_PTR>(handle)) == 1;
}

}  // namespace win32
