// What machine.json says about the services of the computer beyond their keys in the SYSTEM hive:
// which run, in which process, and what the service control manager refuses; and what the run
// has done to them since, which lasts until the program ends and never reaches the file.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "win32/types.h"

namespace win32 {

struct ServiceState {
    std::string name;  // the service's key name
    bool running = false;
    DWORD pid = 0;             // the process the service runs in; 0: none of the machine's processes
    DWORD deniedRights = 0;    // SERVICE_* and standard rights that OpenService refuses
    bool deleteFails = false;  // DeleteService is refused although the handle grants DELETE
    bool markedForDeletion = false;
};

struct ServiceManagerConfig {
    bool denied = false;  // OpenSCManager is refused
    std::vector<ServiceState> services;
};

// Reads `services` and `serviceManagerDenied` of machine.json. Throws std::runtime_error with a
// message naming the file and the field.
ServiceManagerConfig ParseServices(const nlohmann::json& document, const std::string& fileName);

}  // namespace win32
