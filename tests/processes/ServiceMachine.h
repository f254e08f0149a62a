// A Windows XP test machine with four services: the worm's own service, running in its process
// and holding its file; the worm's driver, running without a process of its own; a stopped
// leftover of the worm; and the print spooler, which belongs to Windows.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "support/TestMachine.h"

namespace test {

constexpr unsigned kServiceProcessId = 1876;
constexpr char kServiceProcessImage[] = "C:\\WINDOWS\\system32\\tolvsvc.exe";

inline void AddServiceKey(TestMachine& machine, const std::string& name, const std::string& displayName,
                          unsigned type) {
    char typeText[16];
    std::snprintf(typeText, sizeof typeText, "%08x", type);
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\" + name + "]\n\"Type\"=dword:" +
                        typeText + "\n\"Start\"=dword:00000002\n\"DisplayName\"=\"" + displayName + "\"\n\n[" +
                        "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\" + name + "\\Parameters]\n");
}

// `extra` is merged into each running service's entry of machine.json by name.
inline void DescribeServiceMachine(TestMachine& machine, const nlohmann::json& extra = nlohmann::json::object()) {
    machine.AddRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000001\n\n"
                        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n\n"
                        "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters]\n");
    AddServiceKey(machine, "TolvSvc", "Tolvane Helper", 0x10);
    AddServiceKey(machine, "tolvdrv", "Tolvane Filter", 0x1);
    AddServiceKey(machine, "TolvOld", "Tolvane Old", 0x10);
    AddServiceKey(machine, "Spooler", "Print Spooler", 0x110);
    machine.AddFiles("file C:\\WINDOWS\\system32\\tolvsvc.exe text=\"held by its service\"");
    nlohmann::json services = {{{"name", "TolvSvc"}, {"pid", kServiceProcessId}},
                               {{"name", "tolvdrv"}},
                               {{"name", "Spooler"}}};
    for (nlohmann::json& service : services)
        if (extra.contains(service["name"].get<std::string>())) service.update(extra[service["name"].get<std::string>()]);
    machine.Description()["services"] = services;
    machine.Description()["processes"] = {
        {{"pid", kServiceProcessId},
         {"image", kServiceProcessImage},
         {"openFiles", {{{"path", kServiceProcessImage}, {"access", "read"}}}}}};
}

}  // namespace test
