#include "services/ServiceDatabase.h"

#include <algorithm>

#include "hive/TextEncoding.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "processes/MachineProcesses.h"
#include "registry/Registry.h"
#include "win32/registry.h"

namespace win32 {
namespace {

constexpr char kServicesKey[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";

std::vector<ServiceState>& States() { return CurrentMachine().MutableConfig().services.services; }

std::optional<DWORD> DwordValue(const std::string& keyPath, const char* valueName) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(keyPath, valueName);
    if (!value || value->type != REG_DWORD || value->bytes.size() != 4) return std::nullopt;
    const std::vector<std::uint8_t>& b = value->bytes;
    return static_cast<DWORD>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24);
}

std::string DisplayNameOf(const std::string& keyPath, const std::string& name) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(keyPath, "DisplayName");
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return name;
    std::u16string text = hive::LittleEndianToUtf16(value->bytes);
    text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
    return text.empty() ? name : hive::Utf16ToUtf8(text);
}

}  // namespace

std::vector<ListedService> ListServices() {
    std::vector<ListedService> services;
    std::optional<std::vector<std::string>> names = TheRegistry().SubkeyNames(kServicesKey);
    if (!names) return services;
    for (const std::string& name : *names) {
        std::string keyPath = std::string(kServicesKey) + "\\" + name;
        std::optional<DWORD> type = DwordValue(keyPath, "Type");
        if (!type) continue;
        ListedService service{name, DisplayNameOf(keyPath, name), *type, false};
        for (const ServiceState& state : States())
            if (EqualNoCase(state.name, name)) service.running = ServiceRunning(state);
        services.push_back(std::move(service));
    }
    std::sort(services.begin(), services.end(),
              [](const ListedService& a, const ListedService& b) { return NoCaseLess{}(a.name, b.name); });
    return services;
}

ServiceState& StateOf(const std::string& name) {
    for (ServiceState& state : States())
        if (EqualNoCase(state.name, name)) return state;
    ServiceState added;
    added.name = name;
    States().push_back(added);
    return States().back();
}

bool ServiceRunning(const ServiceState& state) {
    return state.running && (state.pid == 0 || LiveProcess(state.pid) != nullptr);
}

void StopService(ServiceState& state) {
    state.running = false;
    nlohmann::json event = {{"event", "ControlService"}, {"service", state.name}, {"control", "SERVICE_CONTROL_STOP"}};
    if (state.pid != 0) event["pid"] = state.pid;
    CurrentMachine().Record(event);
    if (state.pid == 0) return;
    for (const ServiceState& other : States())
        if (other.pid == state.pid && ServiceRunning(other)) return;
    if (ProcessConfig* process = LiveProcess(state.pid)) EndMachineProcess(*process, 0);
}

void RemoveDeletedServices() {
    if (!HasCurrentMachine()) return;
    for (const ServiceState& state : States()) {
        if (!state.markedForDeletion || ServiceRunning(state)) continue;
        std::string subKey = "SYSTEM\\CurrentControlSet\\Services\\" + state.name;
        if (TheRegistry().DeleteKey(HKEY_LOCAL_MACHINE, subKey, true) == ERROR_SUCCESS)
            CurrentMachine().Record({{"event", "ServiceRemoved"}, {"service", state.name}});
    }
}

}  // namespace win32
