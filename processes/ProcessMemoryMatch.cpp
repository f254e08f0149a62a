// Every entry of a set is read from the process into one buffer and compared there: a set
// matches when each of its entries does, and a process when any set does.
#include "processes/ProcessMemoryMatch.h"

#include <optional>

#include "definition/PatternMatch.h"
#include "definition/ThreatDefinition.h"
#include "processes/ProcessControl.h"

namespace {

// No entry reads more than this; the phase runs on one thread, so one buffer serves every read.
constexpr std::uint32_t kReadBufferSize = 4096;
std::uint8_t ReadBuffer[kReadBufferSize];

// Where the entry's bytes lie in the process; nothing when its main module cannot be listed.
std::optional<ULONG_PTR> EntryAddress(ProcessCursor* process, const ProcessSignatureEntry& entry,
                                      ULONG_PTR threadStart) {
    if (threadStart != 0) return threadStart + entry.Address;
    if (!IsMainModuleRelative(entry.Address)) return entry.Address;
    ModuleCursor* modules = process->GetModules();
    if (modules == nullptr) return std::nullopt;
    ULONG_PTR address = entry.Address;
    if (modules->SeekMainModule()) address = MainModuleRelativeAddress(modules->BaseAddress(), entry.Address);
    modules->Release();
    return address;
}

bool EntryMatches(HANDLE handle, ProcessCursor* process, const ProcessSignatureEntry& entry, ULONG_PTR threadStart) {
    // A definition that asked for more than the buffer or the pattern holds would have the
    // comparison run past them; such an entry cannot match.
    if (entry.ReadLength > kReadBufferSize || entry.PatternLength > kProcessPatternWidth) return false;
    std::optional<ULONG_PTR> address = EntryAddress(process, entry, threadStart);
    if (!address) return false;
    SIZE_T bytesRead = 0;
    if (!ReadProcessMemory(handle, reinterpret_cast<LPCVOID>(*address), ReadBuffer, entry.ReadLength, &bytesRead))
        return false;
    if (bytesRead > entry.ReadLength) return false;
    return MatchPatternInWindow(ReadBuffer, static_cast<std::uint32_t>(bytesRead), entry.Pattern,
                                entry.PatternLength);
}

bool SetMatches(HANDLE handle, ProcessCursor* process, const ProcessSignatureSet& set, unsigned entryCount,
                ULONG_PTR threadStart) {
    if (threadStart != 0 && set.ScopeFlag != 0) return false;
    unsigned compared = 0;
    for (unsigned index = 0; index < entryCount; ++index) {
        const ProcessSignatureEntry& entry = set.Entries[index];
        if (entry.PatternLength == 0 || entry.ReadLength == 0) break;
        if (!EntryMatches(handle, process, entry, threadStart)) return false;
        ++compared;
    }
    return compared != 0;
}

}  // namespace

bool MatchProcessMemory(ProcessCursor* process, ULONG_PTR threadStart) {
    const ProcessSignatureTable* table = Threat().ProcessSignatures;
    if (table == nullptr) return false;
    HANDLE handle = OpenProcess(kProcessAllAccess, FALSE, process->ProcessId());
    if (handle == nullptr) return false;
    bool matched = false;
    for (unsigned set = 0; set < table->SetCount && !matched; ++set)
        matched = SetMatches(handle, process, table->Sets[set], table->EntriesPerSet, threadStart);
    CloseHandle(handle);
    return matched;
}
