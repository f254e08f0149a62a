#include "RegistryFixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/Log.h"
#include "platform/ApiTable.h"
#include "platform/Platform.h"

namespace regtest {

std::string ExpandSzData(const std::string& text) {
    std::string data = "hex(2):";
    char byte[8];
    for (unsigned char c : text + '\0') {
        std::snprintf(byte, sizeof byte, "%02x,00,", c);
        data += byte;
    }
    data.pop_back();
    return data;
}

std::string ProfileListReg() {
    const std::string list = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
    return list + kSystem + "]\n\"ProfileImagePath\"=" + ExpandSzData("%SystemRoot%\\system32\\config\\systemprofile") +
           "\n\n" + list + kAlice + "]\n\"ProfileImagePath\"=" +
           ExpandSzData("%SystemDrive%\\Documents and Settings\\alice") + "\n\n" + list + kBob +
           "]\n\"ProfileImagePath\"=\"C:\\\\Documents and Settings\\\\bob\"\n\n" + list + kCarol +
           "]\n\"ProfileImagePath\"=" + ExpandSzData("%SystemDrive%\\Documents and Settings\\carol") + "\n";
}

ThreatDefinition DefinitionWithoutRegistryRows() {
    static const RegistryValueRow kNoValues[] = {{nullptr, nullptr}};
    static const RegistryDwordRow kNoDwords[] = {{nullptr, nullptr, 0}};
    static const RegistryDwordPairRow kNoPairs[] = {{nullptr, nullptr, 0, 0}};
    static const RegistryStringRow kNoStrings[] = {{nullptr, nullptr, nullptr}};
    static const RegistryRestoreRecord kNoRestore[] = {{0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0}};
    ThreatDefinition definition = TolvaneDefinition();
    definition.RegistryValueDeleteTable = kNoValues;
    definition.RegistryPass2Table = kNoDwords;
    definition.RegistryDwordTable = kNoDwords;
    definition.RegistryPass4Table = kNoPairs;
    definition.RegistryPass5Table = kNoStrings;
    definition.RegistryPass6Table = kNoRestore;
    return definition;
}

RegistryFix::RegistryFix() : definition_(DefinitionWithoutRegistryRows()) {
    machine_.Description()["currentUser"] = kAlice;
    machine_.AddRegistry(ProfileListReg());
}

void OpenForRegistryGroup(test::TestMachine& machine) {
    machine.Open();
    IdentifyPlatform();
    // Only the registry-value slots matter here; the file functions may not all be bound.
    LoadApiTable();
    AllocateRunBuffers();
    CreateLogFile("C:\\fix.log");
}

std::vector<std::string> CloseLogLines(const test::TestMachine& machine) {
    CloseLogFile();
    std::vector<std::string> lines;
    const std::string text = test::ReadFileText(machine.HostPath("C:\\fix.log"));
    std::size_t start = text.find("\r\n");
    while (start != std::string::npos && start + 2 < text.size()) {
        const std::size_t end = text.find("\r\n", start + 2);
        lines.push_back(text.substr(start + 2, end - start - 2));
        start = end;
    }
    return lines;
}

void RegistryFix::Open() {
    scoped_ = std::make_unique<ScopedThreatDefinition>(definition_);
    OpenForRegistryGroup(machine_);
}

std::vector<std::string> RegistryFix::LogLines() { return CloseLogLines(machine_); }

std::vector<nlohmann::json> RegistryFix::Events(const std::string& name) const {
    std::vector<nlohmann::json> events;
    for (const nlohmann::json& event : machine_.Journal())
        if (event.value("event", "") == name) events.push_back(event);
    return events;
}

std::string ValueOf(HKEY root, const std::string& subKey, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
    BYTE data[1024] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return "<no value>";
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof number);
        return std::to_string(number);
    }
    return std::string(reinterpret_cast<const char*>(data));
}

bool KeyExists(HKEY root, const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace regtest
