// Test machines with the maker's anti-virus product, and what its library and driver were asked,
// read from the machine's journal.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestMachine.h"

namespace test {

inline const char kProductDirectory[] = "C:\\Program Files\\Zelquor\\Obris";
inline const char kProductLibrary[] = "C:\\Program Files\\Zelquor\\Obris\\VORPEL32.DLL";

inline void MakeWindows98(TestMachine& machine) {
    machine.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}};
}

// The installation key with one value, given as it stands in a .reg file after the "=".
inline void AddInstallationValue(TestMachine& machine, const std::string& name, const std::string& data) {
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelquor\\InstalledApps]\n\"" + name + "\"=" + data + "\n");
}

inline void AddProductLibrary(TestMachine& machine, const std::vector<std::string>& exports) {
    machine.AddFiles(std::string("file \"") + kProductLibrary + "\" size=4096\n");
    machine.Description()["residentScanner"]["library"] = {{"path", kProductLibrary}, {"exports", exports}};
}

inline void AddProductDriver(TestMachine& machine, const nlohmann::json& answer = nlohmann::json::object()) {
    nlohmann::json driver = answer;
    driver["name"] = "VORPEL";
    machine.Description()["residentScanner"]["driver"] = driver;
}

// The little-endian 32-bit field at `offset` of a request journalled as hexadecimal text.
inline uint32_t RequestField(const std::string& hex, size_t offset) {
    uint32_t value = 0;
    for (size_t byte = 4; byte-- > 0;) value = (value << 8) | std::stoul(hex.substr((offset + byte) * 2, 2), nullptr, 16);
    return value;
}

// One line for each thing the product was asked, in order: "load", "call <entry>", "free",
// "driver <command, hexadecimal>", "device <control code>".
inline std::vector<std::string> ProductRequests(const TestMachine& machine) {
    std::vector<std::string> requests;
    for (const nlohmann::json& event : machine.Journal()) {
        const std::string kind = event["event"];
        if (kind == "LoadLibrary") requests.push_back("load");
        if (kind == "FreeLibrary") requests.push_back("free");
        if (kind == "LibraryCall") requests.push_back("call " + event["entry"].get<std::string>());
        if (kind != "DeviceIoControl") continue;
        const std::string input = event["input"];
        std::ostringstream line;
        if (event["controlCode"] == 0x222A87 && input.size() == 64)
            line << "driver " << std::hex << RequestField(input, 4);
        else
            line << "device " << event["controlCode"].get<uint32_t>();
        requests.push_back(line.str());
    }
    return requests;
}

}  // namespace test
