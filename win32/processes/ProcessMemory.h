// The address space of a machine process as another process reads it: the image and modules,
// the memory regions of machine.json, and the system structures that lead to the modules.
#pragma once

#include "machine/ProcessConfig.h"
#include "processes/AddressSpace.h"

namespace win32 {

// Built on the first call for the process and kept with it.
const AddressSpace& AddressSpaceOf(ProcessConfig& process);

// The environment block's address; 0 for a process without a user part.
ULONG_PTR PebAddressOf(const ProcessConfig& process);
// The information block of the process's thread `index`; 0 when it has none.
ULONG_PTR TebAddressOf(const ProcessConfig& process, size_t index);

}  // namespace win32
