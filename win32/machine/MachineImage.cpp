// Opening the machine image of the process: its description, its drives and its registry.
#include <stdexcept>

#include "kernel32/ProcessEnvironment.h"
#include "machine/Machine.h"
#include "machine/RegistryMounts.h"
#include "registry/Registry.h"
#include "services/ServiceDatabase.h"
#include "win32/image.h"

namespace win32 {

std::string OpenMachineImage(const std::filesystem::path& directory) {
    try {
        SetCurrentMachine(Machine::Open(directory));
        // Mounting expands the profile paths with the machine's own variables.
        MountMachineRegistry(CurrentMachine());
        return {};
    } catch (const std::exception& error) {
        SetCurrentMachine(nullptr);
        return error.what();
    }
}

std::string CloseMachineImage() {
    std::string message;
    RemoveDeletedServices();
    for (const std::string& failure : TheRegistry().CommitChanges()) {
        if (!message.empty()) message += "\n";
        message += failure;
    }
    if (HasCurrentMachine() && !CurrentMachine().JournalFailure().empty()) {
        if (!message.empty()) message += "\n";
        message += "the journal " + CurrentMachine().JournalFailure();
    }
    TheRegistry().Reset();
    SetCurrentMachine(nullptr);
    return message;
}

void SetCommandLine(std::string commandLine) { CommandLineText() = std::move(commandLine); }

std::filesystem::path HostPathOf(std::string_view windowsPath) {
    if (!HasCurrentMachine()) return {};
    DWORD error = 0;
    std::optional<HostPath> host = CurrentMachine().Resolve(windowsPath, error);
    return host ? host->path : std::filesystem::path();
}

}  // namespace win32
