// Each pass enumerates the services anew, so that a record with both actions is stopped in the
// first pass and deleted in the second, after the threat's processes have been terminated. A stop
// request is sent once and its immediate answer decides the log line: waiting for a service that
// ignores it would hold up the whole run.
#include "processes/ServiceRemoval.h"

#include <cstdio>
#include <cstring>

#include "app/ActionLog.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/PathForm.h"
#include "platform/DynamicFunctions.h"

namespace {

constexpr DWORD kManagerAccess = SC_MANAGER_ENUMERATE_SERVICE | DELETE;
constexpr DWORD kServiceAccess = DELETE | SERVICE_STOP;
constexpr DWORD kEnumeratedTypes = SERVICE_WIN32 | SERVICE_DRIVER;
// Display names are at most 256 characters; room for each shown as "<0A>".
constexpr int kServiceDisplayBytes = 4 * 256 + 1;

// A whole-name pattern must equal the text; a prefix pattern must begin it. Both ignore case; an
// absent pattern matches every text.
bool PatternMatches(const char* pattern, std::uint32_t wholeName, const char* text) {
    if (pattern == nullptr) return true;
    if (text == nullptr) return false;
    size_t patternLength = std::strlen(pattern);
    size_t textLength = std::strlen(text);
    if (wholeName != 0 && textLength != patternLength) return false;
    return StartsWithNoCase(text, textLength, pattern, patternLength);
}

bool AnyRecordActs(const ServiceRecord* table, std::uint32_t actions) {
    for (; table != nullptr && table->ActionFlags != 0; ++table)
        if ((table->ActionFlags & actions) != 0) return true;
    return false;
}

// The first record that acts in this pass and names the service.
const ServiceRecord* RecordFor(const ServiceRecord* table, std::uint32_t actions,
                               const ENUM_SERVICE_STATUSA& service) {
    for (; table != nullptr && table->ActionFlags != 0; ++table) {
        if ((table->ActionFlags & actions) == 0) continue;
        if (PatternMatches(table->ServiceName, table->NameMatchMode, service.lpServiceName) &&
            PatternMatches(table->DisplayName, table->DisplayNameMatchMode, service.lpDisplayName))
            return table;
    }
    return nullptr;
}

// The display name is the threat's own text: a line feed in it must not split the log line.
void LogService(const char* format, const char* displayName, ActionResult result, DWORD error = 0) {
    char shown[kServiceDisplayBytes];
    std::snprintf(shown, sizeof shown, "%s", displayName);
    ShowControlCharacters(shown, sizeof shown);
    FormatMessageLine(format, shown);
    LogAction({ActionKind::Service, shown}, result, error);
}

void ActOnService(SC_HANDLE manager, ENUM_SERVICE_STATUSA& service, std::uint32_t actions) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    SC_HANDLE handle = system.OpenServiceA(manager, service.lpServiceName, kServiceAccess);
    if (handle == nullptr) {
        if (system.GetLastError() == ERROR_ACCESS_DENIED)
            LogService("service: %s (can't access, insufficient privileges)", service.lpDisplayName,
                       ActionResult::Failed, ERROR_ACCESS_DENIED);
        return;
    }
    if ((actions & kStopServiceAction) != 0 &&
        system.ControlService(handle, SERVICE_CONTROL_STOP, &service.ServiceStatus)) {
        ++RemovalCounters.StoppedServices;
        LogService("service: %s (stopped)", service.lpDisplayName, ActionResult::Done);
    }
    if ((actions & kDeleteServiceAction) != 0) {
        if (system.DeleteService(handle)) {
            ++RemovalCounters.RemovedServices;
            LogService("service: %s (deleted)", service.lpDisplayName, ActionResult::Done);
        } else if (system.GetLastError() == ERROR_ACCESS_DENIED) {
            LogService("service: %s (can't delete, insufficient privileges)", service.lpDisplayName,
                       ActionResult::Failed, ERROR_ACCESS_DENIED);
        }
    }
    system.CloseServiceHandle(handle);
}

void ActOnServices(SC_HANDLE manager, const ServiceRecord* table, std::uint32_t actions) {
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    DWORD bytesNeeded = 0;
    DWORD servicesReturned = 0;
    DWORD resumeHandle = 0;
    if (!system.EnumServicesStatusA(manager, kEnumeratedTypes, SERVICE_STATE_ALL, nullptr, 0, &bytesNeeded,
                                    &servicesReturned, &resumeHandle) &&
        system.GetLastError() != ERROR_MORE_DATA)
        return;
    auto* services = static_cast<ENUM_SERVICE_STATUSA*>(system.LocalAlloc(LMEM_FIXED, bytesNeeded));
    if (services == nullptr) return;
    if (system.EnumServicesStatusA(manager, kEnumeratedTypes, SERVICE_STATE_ALL, services, bytesNeeded,
                                   &bytesNeeded, &servicesReturned, &resumeHandle)) {
        for (DWORD index = 0; index < servicesReturned; ++index) {
            const ServiceRecord* record = RecordFor(table, actions, services[index]);
            if (record != nullptr) ActOnService(manager, services[index], record->ActionFlags & actions);
        }
    }
    system.LocalFree(services);
}

}  // namespace

void RemoveThreatServices(std::uint32_t actions) {
    const ThreatDefinition& threat = Threat();
    if (threat.ServicesEnabled == 0 || actions == 0) return;
    if (!AnyRecordActs(threat.ServiceTable, actions)) return;
    DynamicFunctionSlotSet& system = DynamicFunctionSlots;
    SC_HANDLE manager = system.OpenSCManagerA(nullptr, nullptr, kManagerAccess);
    if (manager == nullptr) {
        if (system.GetLastError() == ERROR_ACCESS_DENIED) {
            FormatMessageLine("%s", "service: (can't access database, insufficient privileges)");
            LogAction({ActionKind::Service, ""}, ActionResult::Failed, ERROR_ACCESS_DENIED);
        }
        return;
    }
    ActOnServices(manager, threat.ServiceTable, actions);
    system.CloseServiceHandle(manager);
}
