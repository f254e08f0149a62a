#include "registry/RunRegistryFixes.h"

#include <memory>
#include <new>

#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "definition/ThreatDefinition.h"
#include "platform/PathMacros.h"
#include "platform/Platform.h"
#include "registry/ApplyRegistryFix.h"
#include "registry/FixActions.h"
#include "registry/HiveSaving.h"
#include "registry/UserHives.h"

namespace {

// The firewall's list of authorised programs names its values by program path, so the deletion
// rows may name values with path macros. A name that does not expand is used as listed.
void DeleteListedValue(const RegistryValueRow& row) {
    const DWORD length = ExpandPathMacros(row.ValueName, nullptr, 0);
    if (length != 0) {
        std::unique_ptr<char[]> expanded(new (std::nothrow) char[length + 1]);
        if (expanded && ExpandPathMacros(row.ValueName, expanded.get(), length) == length) {
            ApplyRegistryFix(row.Key, expanded.get(), DeleteValueOrKey, 0);
            return;
        }
    }
    ApplyRegistryFix(row.Key, row.ValueName, DeleteValueOrKey, 0);
}

// A system that does not tell its version (0) gets every row.
bool AppliesToThisWindows(const RegistryDwordRow& row, DWORD majorVersion) {
    return row.LastMajorVersion == 0 || majorVersion <= row.LastMajorVersion;
}

}  // namespace

void RunRegistryFixes() {
    const ThreatDefinition& threat = Threat();
    const DWORD majorVersion = WindowsMajorVersion();
    LoadUserHives(1);
    for (const RegistryValueRow* row = threat.RegistryValueDeleteTable; row && row->Key; ++row) DeleteListedValue(*row);
    for (const RegistryDwordRow* row = threat.RegistryPass2Table; row && row->Key; ++row) {
        if (!AppliesToThisWindows(*row, majorVersion)) continue;
        ApplyRegistryFix(row->Key, row->ValueName, DeleteDwordIfEqual, row->Data);
    }
    for (const RegistryDwordRow* row = threat.RegistryDwordTable; row && row->Key; ++row) {
        if (!AppliesToThisWindows(*row, majorVersion)) continue;
        ApplyRegistryFix(row->Key, row->ValueName, SetDwordValue, row->Data);
    }
    for (const RegistryDwordPairRow* row = threat.RegistryPass4Table; row && row->Key; ++row) {
        const DwordChange change{row->OldData, row->NewData};
        ApplyRegistryFix(row->Key, row->ValueName, SetDwordIfEqual, reinterpret_cast<ULONG_PTR>(&change));
    }
    for (const RegistryStringRow* row = threat.RegistryPass5Table; row && row->Key; ++row) {
        ApplyRegistryFix(row->Key, row->ValueName, SetStringValue, reinterpret_cast<ULONG_PTR>(row->Data));
    }
    // The restore table has room for one record.
    if (const RegistryRestoreRecord* record = threat.RegistryPass6Table; record && record->Key) {
        ApplyRegistryFix(record->Key, record->ValueName, RestoreValue, reinterpret_cast<ULONG_PTR>(record));
    }
    // Before the users' hives go: theirs are written while they are still loaded.
    SaveFixedEntries();
    LoadUserHives(0);
    if (RemovalCounters.FixedRegistryEntries != 0) LogOnly("");
}
