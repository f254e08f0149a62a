#include "machine/DriveVersion.h"

#include <cstdlib>
#include <utility>

#include "machine/PrintableText.h"

namespace win32 {
namespace {

// "5.1": a major and a minor number of a few digits each, and nothing else.
std::optional<std::pair<DWORD, DWORD>> ParseVersion(const std::string& text) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return std::nullopt;
    auto number = [](const std::string& digits) -> std::optional<DWORD> {
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
    };
    std::optional<DWORD> major = number(text.substr(0, dot));
    std::optional<DWORD> minor = number(text.substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return std::make_pair(*major, *minor);
}

// The threat wrote the value: a long one is shown in part.
std::string Shown(const std::string& text) {
    return "\"" + PrintableText(std::string_view(text).substr(0, 40)) + "\"" + (text.size() > 40 ? "..." : "");
}

struct LibraryVersion {
    WindowsVersion version;
    const char* evidence;
};

// The version that the libraries show, the first that has them; nothing when there are none.
std::optional<LibraryVersion> VersionOfLibraries(ProtectionLibraries libraries) {
    if (libraries.sfcOs) return LibraryVersion{{2, 5, 1, 2600, ""}, "sfc_os.dll, which Windows has from 5.1 (XP) on"};
    if (libraries.sfc) return LibraryVersion{{2, 5, 0, 2195, ""}, "sfc.dll without sfc_os.dll, as Windows 5.0 (2000) has"};
    return std::nullopt;
}

bool Agrees(std::pair<DWORD, DWORD> version, ProtectionLibraries libraries) {
    if (libraries.sfcOs) return version >= std::make_pair(DWORD{5}, DWORD{1});
    if (libraries.sfc) return version == std::make_pair(DWORD{5}, DWORD{0});
    return true;
}

std::string VersionText(const WindowsVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

}  // namespace

DriveVersion JudgeDriveVersion(const std::optional<std::string>& currentVersion,
                               const std::optional<std::string>& buildNumber, const std::string& servicePack,
                               ProtectionLibraries libraries, const WindowsVersion& assumed) {
    const std::optional<std::pair<DWORD, DWORD>> hive = currentVersion ? ParseVersion(*currentVersion) : std::nullopt;
    const std::optional<LibraryVersion> shown = VersionOfLibraries(libraries);
    if (hive && Agrees(*hive, libraries)) {
        WindowsVersion version{2, hive->first, hive->second, assumed.build, servicePack};
        if (buildNumber) version.build = static_cast<DWORD>(std::strtoul(buildNumber->c_str(), nullptr, 10));
        return {version, std::nullopt};
    }
    const std::string said = !currentVersion ? "has no CurrentVersion"
                             : hive          ? "gives Windows " + *currentVersion + " as its CurrentVersion"
                                             : "gives " + Shown(*currentVersion) + " as its CurrentVersion, which is no version";
    const std::string registry = "the drive's SOFTWARE hive " + said;
    if (!shown)
        return {assumed, registry + ", and its system32 holds no file-protection library to tell: the version " +
                             VersionText(assumed) + " is assumed"};
    return {shown->version, registry + ", but its system32 holds " + shown->evidence + ": the run takes it as Windows " +
                                VersionText(shown->version) + " and examines that library"};
}

}  // namespace win32
