// advapi32: the service control manager of the machine. Handles to the manager and to services
// are kernel objects of the layer that hold the rights they were opened with; a service handle
// holds the service's name, so that it outlives changes to the list.
#include <cstring>

#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "kernel32/Handles.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "registry/CallerText.h"
#include "services/ServiceDatabase.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/services.h"

using namespace win32;

namespace {

struct ManagerObject : KernelObject {
    explicit ManagerObject(DWORD rights) : granted(rights) {}
    DWORD granted;
};

struct ServiceObject : KernelObject {
    ServiceObject(std::string serviceName, DWORD rights) : name(std::move(serviceName)), granted(rights) {}
    std::string name;
    DWORD granted;
};

constexpr DWORD kMaximumAllowed = 0x02000000;

template <typename Result>
Result Fail(DWORD error, Result result) {
    SetLastError(error);
    return result;
}

HANDLE AsHandle(SC_HANDLE handle) { return reinterpret_cast<HANDLE>(handle); }
SC_HANDLE AsServiceHandle(HANDLE handle) { return reinterpret_cast<SC_HANDLE>(handle); }

// The object of a handle of the right kind that grants `needed`; null with the error set.
template <typename Object>
Object* OpenedObject(SC_HANDLE handle, DWORD needed) {
    Object* object = LookupHandleAs<Object>(AsHandle(handle));
    if (object == nullptr) return Fail<Object*>(ERROR_INVALID_HANDLE, nullptr);
    if ((object->granted & needed) != needed) return Fail<Object*>(ERROR_ACCESS_DENIED, nullptr);
    return object;
}

std::string AnsiText(const std::string& utf8) { return hive::Utf16ToCp1252(hive::Utf8ToUtf16(utf8)); }

SERVICE_STATUS StatusOf(const ListedService& service) {
    SERVICE_STATUS status = {};
    status.dwServiceType = service.type;
    status.dwCurrentState = service.running ? SERVICE_RUNNING : SERVICE_STOPPED;
    status.dwControlsAccepted = service.running ? SERVICE_ACCEPT_STOP : 0;
    return status;
}

bool Selected(const ListedService& service, DWORD serviceType, DWORD serviceState) {
    if ((service.type & serviceType) == 0) return false;
    return (serviceState & (service.running ? SERVICE_ACTIVE : SERVICE_INACTIVE)) != 0;
}

// The listed service of that name, or null.
const ListedService* FindService(const std::vector<ListedService>& services, const std::string& name) {
    for (const ListedService& service : services)
        if (EqualNoCase(service.name, name)) return &service;
    return nullptr;
}

}  // namespace

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
    const MachineConfig& config = CurrentMachine().Config();
    // Windows 95, 98 and ME export the service functions without implementing them.
    if (!config.version.IsNT()) return Fail<SC_HANDLE>(ERROR_CALL_NOT_IMPLEMENTED, nullptr);
    if (machineName != nullptr && machineName[0] != '\0')
        return Fail<SC_HANDLE>(RPC_S_SERVER_UNAVAILABLE, nullptr);
    if (databaseName != nullptr && !EqualNoCase(databaseName, "ServicesActive"))
        return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    if (config.services.denied) return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    DWORD granted = (desiredAccess & kMaximumAllowed) != 0 ? SC_MANAGER_ALL_ACCESS : desiredAccess;
    return AsServiceHandle(NewHandle(std::make_unique<ManagerObject>(granted | SC_MANAGER_CONNECT)));
}

BOOL WINAPI EnumServicesStatusA(SC_HANDLE manager, DWORD serviceType, DWORD serviceState,
                                LPENUM_SERVICE_STATUSA services, DWORD bufferSize, LPDWORD bytesNeeded,
                                LPDWORD servicesReturned, LPDWORD resumeHandle) {
    if (OpenedObject<ManagerObject>(manager, SC_MANAGER_ENUMERATE_SERVICE) == nullptr) return FALSE;
    if (bytesNeeded == nullptr || servicesReturned == nullptr || (services == nullptr && bufferSize != 0))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if ((serviceType & ~(SERVICE_WIN32 | SERVICE_DRIVER)) != 0 || serviceType == 0 || serviceState == 0 ||
        (serviceState & ~SERVICE_STATE_ALL) != 0)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::vector<ListedService> selected;
    for (ListedService& service : ListServices())
        if (Selected(service, serviceType, serviceState)) selected.push_back(std::move(service));

    // Records fill the buffer from its start, their texts from its end.
    auto* bytes = reinterpret_cast<char*>(services);
    size_t recordsEnd = 0;
    size_t textsStart = bufferSize;
    DWORD next = resumeHandle != nullptr ? *resumeHandle : 0;
    *servicesReturned = 0;
    *bytesNeeded = 0;
    for (; next < selected.size(); ++next) {
        std::string name = AnsiText(selected[next].name);
        std::string displayName = AnsiText(selected[next].displayName);
        size_t texts = name.size() + 1 + displayName.size() + 1;
        if (recordsEnd + sizeof(ENUM_SERVICE_STATUSA) + texts > textsStart) break;
        ENUM_SERVICE_STATUSA& record = services[*servicesReturned];
        recordsEnd += sizeof(ENUM_SERVICE_STATUSA);
        textsStart -= displayName.size() + 1;
        std::memcpy(bytes + textsStart, displayName.c_str(), displayName.size() + 1);
        record.lpDisplayName = bytes + textsStart;
        textsStart -= name.size() + 1;
        std::memcpy(bytes + textsStart, name.c_str(), name.size() + 1);
        record.lpServiceName = bytes + textsStart;
        record.ServiceStatus = StatusOf(selected[next]);
        ++*servicesReturned;
    }
    if (next == selected.size()) {
        if (resumeHandle != nullptr) *resumeHandle = 0;
        return TRUE;
    }
    for (size_t rest = next; rest < selected.size(); ++rest)
        *bytesNeeded += static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSA) + AnsiText(selected[rest].name).size() + 1 +
                                           AnsiText(selected[rest].displayName).size() + 1);
    if (resumeHandle != nullptr) *resumeHandle = next;
    return Fail(ERROR_MORE_DATA, FALSE);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    if (OpenedObject<ManagerObject>(manager, 0) == nullptr) return nullptr;
    if (serviceName == nullptr || serviceName[0] == '\0') return Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    std::vector<ListedService> services = ListServices();
    const ListedService* service = FindService(services, AnsiName(serviceName));
    if (service == nullptr) return Fail<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    DWORD granted = (desiredAccess & kMaximumAllowed) != 0 ? SERVICE_ALL_ACCESS : desiredAccess;
    const ServiceState& state = StateOf(service->name);
    if ((desiredAccess & kMaximumAllowed) != 0) {
        granted &= ~state.deniedRights;
    } else if ((granted & state.deniedRights) != 0) {
        return Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    }
    return AsServiceHandle(NewHandle(std::make_unique<ServiceObject>(service->name, granted)));
}

BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    DWORD needed = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                   : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                            : SERVICE_PAUSE_CONTINUE;
    ServiceObject* opened = OpenedObject<ServiceObject>(service, needed);
    if (opened == nullptr) return FALSE;
    if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::vector<ListedService> services = ListServices();
    const ListedService* listed = FindService(services, opened->name);
    if (listed == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE)
        return Fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    if (!listed->running) return Fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    ListedService now = *listed;
    if (control == SERVICE_CONTROL_STOP) {
        StopService(StateOf(opened->name));
        now.running = false;
    }
    *status = StatusOf(now);
    return TRUE;
}

BOOL WINAPI DeleteService(SC_HANDLE service) {
    ServiceObject* opened = OpenedObject<ServiceObject>(service, DELETE);
    if (opened == nullptr) return FALSE;
    ServiceState& state = StateOf(opened->name);
    if (state.deleteFails) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (state.markedForDeletion) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    state.markedForDeletion = true;
    CurrentMachine().Record({{"event", "DeleteService"}, {"service", state.name}});
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    KernelObject* object = LookupHandle(AsHandle(handle));
    if (dynamic_cast<ManagerObject*>(object) == nullptr && dynamic_cast<ServiceObject*>(object) == nullptr)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    CloseKernelHandle(AsHandle(handle));
    return TRUE;
}

WIN32_EXPORT("ADVAPI32.DLL", OpenSCManagerA);
WIN32_EXPORT("ADVAPI32.DLL", EnumServicesStatusA);
WIN32_EXPORT("ADVAPI32.DLL", OpenServiceA);
WIN32_EXPORT("ADVAPI32.DLL", ControlService);
WIN32_EXPORT("ADVAPI32.DLL", DeleteService);
WIN32_EXPORT("ADVAPI32.DLL", CloseServiceHandle);
