#include "files/QuarantineMachine.h"

#include <cstring>

#include "platform/Platform.h"

MachineIdentity ThisMachine() {
    MachineIdentity machine;
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (GetComputerNameA(name, &size)) machine.computerName = name;
    // One byte past what the read may fill, so that any value it leaves ends there.
    char guid[kRegistryStringBufferSize + 1] = {};
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", guid))
        machine.machineGuid.assign(guid, strnlen(guid, kRegistryStringBufferSize));
    return machine;
}
