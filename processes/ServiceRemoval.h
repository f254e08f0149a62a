// The threat's services: stopped before the process phase and deleted right after it, through the
// service control manager.
#pragma once

#include <cstdint>

// Action bits of a ServiceRecord and of a pass.
constexpr std::uint32_t kStopServiceAction = 1;
constexpr std::uint32_t kDeleteServiceAction = 2;

// Stops or deletes (as `actions` says) every service that a record of the definition's
// ServiceTable names, logging each outcome and counting StoppedServices and RemovedServices.
// The manager is not contacted when no record shares an action with `actions`.
void RemoveThreatServices(std::uint32_t actions);
