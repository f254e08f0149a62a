#include "machine/RegistryMounts.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "hive/TextEncoding.h"
#include "machine/DriveVersion.h"
#include "machine/KeyAccessConfig.h"
#include "machine/MountedDrive.h"
#include "registry/Registry.h"
#include "win32/kernel32.h"
#include "win32/registry.h"

namespace win32 {
namespace {

constexpr char kProfileList[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
constexpr char kCurrentVersion[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::optional<std::string> ReadText(std::string_view key, std::string_view name) {
    std::optional<hive::ValueData> value = TheRegistry().ReadValue(key, name);
    if (!value) return std::nullopt;
    std::u16string text = hive::LittleEndianToUtf16(value->bytes);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return hive::Utf16ToCp1252(text);
}

std::string Expand(const std::string& text) {
    DWORD needed = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
    std::string expanded(needed, '\0');
    ExpandEnvironmentStringsA(text.c_str(), expanded.data(), needed);
    expanded.resize(needed ? needed - 1 : 0);
    return expanded;
}

void MountFile(const Machine& machine, const std::string& keyPath, const std::string& windowsPath) {
    DWORD error = 0;
    std::optional<HostPath> host = machine.Resolve(windowsPath, error, Reach::DrivesOnly);
    if (!host || !host->exists)
        throw std::runtime_error("the hive file " + windowsPath + " of " + keyPath + " is missing from the image");
    RegistryStatus status = TheRegistry().Mount(keyPath, host->path);
    if (!status.Ok()) throw std::runtime_error(status.Message());
}

bool HoldsRegularFile(const Machine& machine, const std::string& windowsPath) {
    DWORD error = 0;
    std::optional<HostLocation> found = machine.Locate(windowsPath, error);
    return found && found->exists && S_ISREG(found->info.st_mode);
}

// A drive given without machine.json says what it is through its own registry, which the drive's
// libraries must bear out (see DriveVersion.h).
void ReadVersionFromRegistry(Machine& machine) {
    MachineConfig& config = machine.MutableConfig();
    const std::string system32 = config.SystemDirectory() + "\\";
    const ProtectionLibraries libraries{HoldsRegularFile(machine, system32 + "sfc_os.dll"),
                                        HoldsRegularFile(machine, system32 + "sfc.dll")};
    DriveVersion judged = JudgeDriveVersion(ReadText(kCurrentVersion, "CurrentVersion"),
                                            ReadText(kCurrentVersion, "CurrentBuildNumber"),
                                            ReadText(kCurrentVersion, "CSDVersion").value_or(""), libraries, config.version);
    config.version = judged.version;
    if (judged.note) config.notes.push_back(*judged.note);
}

// A drive given without machine.json takes the letter that its Windows gives it.
void ReadSystemDriveFromRegistry(MachineConfig& config) {
    std::vector<MountedDevice> devices;
    HKEY key = nullptr;
    if (TheRegistry().OpenKey(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices", KEY_READ, &key) == ERROR_SUCCESS) {
        MountedDevice device;
        hive::ValueData value;
        for (DWORD index = 0; TheRegistry().EnumValue(key, index, device.name, value) == ERROR_SUCCESS; ++index) {
            device.data = std::move(value.bytes);
            devices.push_back(device);
        }
        TheRegistry().CloseKey(key);
    }
    const std::optional<std::string> systemRoot = ReadText(kCurrentVersion, "SystemRoot");
    PlaceSystemDrive(config, SystemDriveLetter(systemRoot, devices), systemRoot);
}

// The users whose hives the system holds mounted besides the current user's: service accounts
// and users of other sessions (machine.json "loggedOnUsers").
std::vector<std::string> OtherLoggedOnUsers(const MachineConfig& config) {
    std::vector<std::string> users;
    const nlohmann::json& document = config.document;
    if (!document.is_object() || !document.contains("loggedOnUsers")) return users;
    const nlohmann::json& list = document["loggedOnUsers"];
    if (!list.is_array()) throw std::runtime_error("machine.json: \"loggedOnUsers\" must be a list of SIDs");
    for (const nlohmann::json& sid : list) {
        if (!sid.is_string() || sid.get<std::string>().empty())
            throw std::runtime_error("machine.json: \"loggedOnUsers\" must be a list of SIDs, not " + sid.dump());
        users.push_back(sid.get<std::string>());
    }
    return users;
}

void MountUserHive(Machine& machine, const std::string& sid) {
    std::optional<std::string> hivePath = ProfileHivePath(sid);
    if (!hivePath)
        throw std::runtime_error("machine.json: the logged-on user " + sid +
                                 " has no profile in the ProfileList of the SOFTWARE hive");
    MountFile(machine, "HKEY_USERS\\" + sid, *hivePath);
}

}  // namespace

std::vector<HiveLocation> SystemHives(const MachineConfig& config) {
    const std::string& windir = config.windowsDirectory;
    if (!config.version.IsNT()) {
        return {{"HKEY_LOCAL_MACHINE", windir + "\\SYSTEM.DAT"}, {"HKEY_USERS\\.DEFAULT", windir + "\\USER.DAT"}};
    }
    std::string directory = windir + "\\system32\\config\\";
    return {{"HKEY_LOCAL_MACHINE\\SYSTEM", directory + "SYSTEM"},
            {"HKEY_LOCAL_MACHINE\\SOFTWARE", directory + "SOFTWARE"},
            {"HKEY_USERS\\.DEFAULT", directory + "DEFAULT"}};
}

std::optional<std::string> ProfileHivePath(const std::string& sid) {
    std::optional<std::string> profile = ReadText(std::string(kProfileList) + sid, "ProfileImagePath");
    if (!profile) return std::nullopt;
    return Expand(*profile) + "\\NTUSER.DAT";
}

void MountMachineRegistry(Machine& machine) {
    TheRegistry().Reset();
    try {
        for (const HiveLocation& hive : SystemHives(machine.Config()))
            MountFile(machine, hive.keyPath, hive.windowsPath);
        if (machine.Config().mountedDrive) {
            ReadVersionFromRegistry(machine);
            ReadSystemDriveFromRegistry(machine.MutableConfig());
        }
        const std::string& user = machine.Config().currentUser;
        if (machine.Config().version.IsNT()) {
            for (const std::string& other : OtherLoggedOnUsers(machine.Config())) MountUserHive(machine, other);
        }
        if (!user.empty()) {
            std::string userKey = "HKEY_USERS\\" + user;
            if (machine.Config().version.IsNT()) MountUserHive(machine, user);
            RegistryStatus alias = TheRegistry().Alias("HKEY_CURRENT_USER", machine.Config().version.IsNT()
                                                                                ? userKey
                                                                                : "HKEY_USERS\\.DEFAULT");
            if (!alias.Ok()) throw std::runtime_error(alias.Message());
        }
        RegistryStatus classes = TheRegistry().Alias("HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
        if (!classes.Ok()) throw std::runtime_error(classes.Message());
        DeclareMachineKeyAccess(machine.Config().document);
    } catch (...) {
        TheRegistry().Reset();
        throw;
    }
}

}  // namespace win32
