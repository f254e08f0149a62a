#include "e2e/SampleHives.h"

#include <algorithm>
#include <cstdlib>

#include "definition/ThreatDefinition.h"
#include "support/RunProgram.h"

namespace test {

namespace fs = std::filesystem;

namespace {

// hivex's command-line reader, found on the PATH.
std::string Hivexget() {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin";
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const fs::path candidate = fs::path(directories.substr(start, end - start)) / "hivexget";
        if (fs::exists(candidate)) return candidate.string();
        start = end + 1;
    }
    return "hivexget";
}

}  // namespace

std::vector<StoredPlace> PlacesOfTheDeletionRows(const fs::path& image) {
    const fs::path config = image / "C" / "WINDOWS" / "system32" / "config";
    const fs::path profiles = image / "C" / "Documents and Settings";
    const std::vector<fs::path> users = {config / "DEFAULT", profiles / "alice" / "NTUSER.DAT",
                                         profiles / "bob" / "NTUSER.DAT"};
    std::vector<StoredPlace> places;
    for (const RegistryValueRow* row = TolvaneDefinition().RegistryValueDeleteTable; row->Key; ++row) {
        std::string key = row->Key;
        std::string value = row->ValueName;
        if (value == "%Windir%\\services.exe") value = "C:\\WINDOWS\\services.exe";
        const std::string user = "HKEY_CURRENT_USER\\";
        const std::string system = "HKEY_LOCAL_MACHINE\\SYSTEM\\";
        const std::string software = "HKEY_LOCAL_MACHINE\\SOFTWARE\\";
        if (key.starts_with(user)) {
            for (const fs::path& hive : users) places.push_back({hive, "\\" + key.substr(user.size()), value});
        } else if (key.starts_with(system)) {
            std::string below = key.substr(system.size());
            if (below.starts_with("CurrentControlSet")) below.replace(0, 17, "ControlSet001");
            places.push_back({config / "SYSTEM", "\\" + below, value});
        } else if (key.starts_with(software)) {
            places.push_back({config / "SOFTWARE", "\\" + key.substr(software.size()), value});
        }
    }
    const auto same = [](const StoredPlace& a, const StoredPlace& b) {
        return a.file == b.file && a.key == b.key && a.value == b.value;
    };
    std::vector<StoredPlace> distinct;
    for (const StoredPlace& place : places) {
        if (std::none_of(distinct.begin(), distinct.end(), [&](const StoredPlace& p) { return same(p, place); })) {
            distinct.push_back(place);
        }
    }
    return distinct;
}

bool HiveHolds(const StoredPlace& place) {
    return RunProgram(Hivexget(), {place.file.string(), place.key, place.value}).exitCode == 0;
}

bool HiveHasKey(const std::filesystem::path& file, const std::string& key) {
    return RunProgram(Hivexget(), {file.string(), key}).exitCode == 0;
}

std::string HiveValue(const StoredPlace& place) {
    std::string text = RunProgram(Hivexget(), {place.file.string(), place.key, place.value}).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

bool SetProfileFolder(const std::filesystem::path& software, const std::string& sid, const std::string& folder) {
    const std::string commands = "cd \\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid +
                                 "\nsetval 1\nProfileImagePath\nexpandstring:" + folder + "\ncommit\n";
    return RunProgram("/usr/bin/hivexsh", {"-w", software.string()}, commands).exitCode == 0;
}

}  // namespace test
