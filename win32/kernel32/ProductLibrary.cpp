#include "kernel32/ProductLibrary.h"

#include <sys/stat.h>

#include <array>
#include <string>
#include <utility>

#include "kernel32/PathArguments.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"

namespace win32 {
namespace {

const char kProductModule = 0;

const ResidentLibraryConfig* MachineLibrary() {
    if (!HasCurrentMachine()) return nullptr;
    const std::optional<ResidentScannerConfig>& product = CurrentMachine().Config().residentScanner;
    return product && product->library ? &*product->library : nullptr;
}

void RecordLibraryEvent(const char* event, const ResidentLibraryConfig& library) {
    CurrentMachine().Record({{"event", event}, {"library", library.path}});
}

template <size_t Index>
INT_PTR WINAPI LibraryEntry() {
    const ResidentLibraryConfig* library = MachineLibrary();
    if (library != nullptr && Index < library->exports.size())
        CurrentMachine().Record({{"event", "LibraryCall"}, {"library", library->path}, {"entry", library->exports[Index]}});
    return 0;
}

template <size_t... Index>
constexpr std::array<FARPROC, sizeof...(Index)> MakeEntries(std::index_sequence<Index...>) {
    return {&LibraryEntry<Index>...};
}

constexpr std::array<FARPROC, kMaxLibraryEntries> kEntries = MakeEntries(std::make_index_sequence<kMaxLibraryEntries>());

}  // namespace

HMODULE LoadProductLibrary(LPCSTR fileName) {
    const ResidentLibraryConfig* library = MachineLibrary();
    if (library == nullptr || fileName == nullptr) return nullptr;
    DWORD error = 0;
    std::optional<std::string> wanted = CurrentMachine().FullPath(fileName, error);
    std::optional<std::string> described = CurrentMachine().FullPath(library->path, error);
    if (!wanted || !described || !EqualNoCase(*wanted, *described)) return nullptr;
    std::optional<HostLocation> file = LocateArgument(fileName);
    if (!file || !file->exists || !S_ISREG(file->info.st_mode)) return nullptr;
    RecordLibraryEvent("LoadLibrary", *library);
    return reinterpret_cast<HMODULE>(const_cast<char*>(&kProductModule));
}

bool IsProductLibrary(HMODULE handle) {
    return handle != nullptr && handle == reinterpret_cast<HMODULE>(const_cast<char*>(&kProductModule));
}

FARPROC ProductLibraryEntry(LPCSTR name) {
    const ResidentLibraryConfig* library = MachineLibrary();
    if (library == nullptr) return nullptr;
    for (size_t i = 0; i < library->exports.size(); ++i)
        if (library->exports[i] == name) return kEntries[i];
    return nullptr;
}

void FreeProductLibrary() {
    if (const ResidentLibraryConfig* library = MachineLibrary()) RecordLibraryEvent("FreeLibrary", *library);
}

}  // namespace win32
