// How a program built on this layer is told which machine image it runs against, and what of its
// own it brings (its command line and version resource). Only entry points include this.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/types.h"

namespace win32 {

// Opens the machine image that the process runs against, for the rest of the process.
// Returns an empty string on success, otherwise a message that names what is wrong.
std::string OpenMachineImage(const std::filesystem::path& directory);

// Ends the process's use of the machine image: every hive the run changed is written back, each
// atomically, and the image is closed. Returns an empty string when everything was written,
// otherwise a message naming each hive that could not be written (those files are as they were
// before the run) and the journal when it could not be written whole.
std::string CloseMachineImage();

// The text that GetCommandLineA returns.
void SetCommandLine(std::string commandLine);

// The program's own version resource, as GetFileVersionInfoA returns it for the running module.
struct ModuleVersionResource {
    std::vector<std::pair<WORD, WORD>> translations;                // language, code page
    std::vector<std::pair<std::string, std::string>> strings;       // "040904b0\\ProductName", value
};
void SetModuleVersionResource(ModuleVersionResource resource);

// Where a Windows path of the machine lies on this host, for telling the user; empty when the
// path does not lie in the image.
std::filesystem::path HostPathOf(std::string_view windowsPath);

}  // namespace win32
