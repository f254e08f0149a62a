// The service control manager's database of a machine: one service per key below
// SYSTEM\CurrentControlSet\Services that has a Type value, read from the hive at each use, with
// the running state and refusals of machine.json and what the run has done to the services since.
#pragma once

#include <string>
#include <vector>

#include "machine/ServiceConfig.h"
#include "win32/types.h"

namespace win32 {

struct ListedService {
    std::string name;         // the key's name, UTF-8
    std::string displayName;  // the DisplayName value, or the key's name without one
    DWORD type = 0;
    bool running = false;
};

// Every service of the database, in the order of their names without regard to case.
std::vector<ListedService> ListServices();

// The state of the service `name` (compared without regard to case), created stopped when
// machine.json says nothing of it.
ServiceState& StateOf(const std::string& name);

// Whether the service runs: machine.json says so and the run has not stopped it nor ended its
// process.
bool ServiceRunning(const ServiceState& state);

// Stops a running service; its process ends when no other running service shares it. Recorded in
// the journal.
void StopService(ServiceState& state);

// Takes the keys of the services marked for deletion that no longer run out of the SYSTEM hive,
// as the manager does once the last handle to such a service is closed.
void RemoveDeletedServices();

}  // namespace win32
