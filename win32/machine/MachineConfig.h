// What machine.json says about the computer an image stands for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/NetworkConfig.h"
#include "machine/NoCase.h"
#include "machine/ProcessConfig.h"
#include "machine/ServiceConfig.h"
#include "machine/ResidentScannerConfig.h"
#include "machine/TokenConfig.h"
#include "win32/types.h"

namespace win32 {

enum class DriveKind { Fixed, Remote, Removable, CdRom };

struct DriveConfig {
    char letter = 'C';                         // upper case
    DriveKind kind = DriveKind::Fixed;
    std::optional<std::filesystem::path> folder;  // relative to the image; none: no medium
    // Room left for the program's writes on the drive; none: as much as the host has.
    std::optional<std::uint64_t> freeBytes;
};

struct WindowsVersion {
    DWORD platformId = 2;  // VER_PLATFORM_WIN32_NT
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    std::string servicePack;

    bool IsNT() const { return platformId == 2; }
};

struct MessageBoxAnswer {
    std::string text;  // the box is answered when its text contains this
    int answer = 1;    // IDOK, IDCANCEL, IDYES, IDNO...
};

struct MachineConfig {
    // A Windows system drive mounted on this host (no machine.json): nothing of that Windows runs.
    bool mountedDrive = false;
    // What opening the machine found that a person must hear of, a sentence each.
    std::vector<std::string> notes;
    WindowsVersion version;
    int bootMode = 0;
    std::string windowsDirectory = "C:\\WINDOWS";
    std::string currentDirectory = "C:\\";
    std::vector<DriveConfig> drives;
    std::map<std::string, std::string, NoCaseLess> environment;
    std::string currentUser;
    std::vector<MessageBoxAnswer> messageBoxAnswers;
    ProcessToken token = AdministratorToken("");  // of the program's own process; changes as it runs
    std::vector<ProcessConfig> processes;  // the program's own last; they change as it runs
    ServiceManagerConfig services;         // changes as the run stops and deletes services
    std::optional<ResidentScannerConfig> residentScanner;  // none: the maker's product is not installed
    NetworkConfig network;  // changes as the run removes group members, disables accounts, secures shares
    nlohmann::json document;  // the whole file, for the parts of the layer that read more of it

    std::string SystemDirectory() const;
};

// Reads machine.json, as a document or as its text; the config keeps the document. Throws
// std::runtime_error with a message naming the file (`fileName`) and the fault.
MachineConfig ParseMachineConfig(nlohmann::json document, const std::string& fileName);
MachineConfig LoadMachineConfig(std::string text, const std::string& fileName);

// Fills the environment variables that every Windows process has and the file left out.
void AddStandardEnvironment(MachineConfig& config);

}  // namespace win32
