// The registry repair on the infected sample machine: every value of the shipped deletion rows
// goes from the machine and from every user, the two numbers are set, and the hives on the disk
// show it, read by hivex's own tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Log.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "e2e/ImageCopy.h"
#include "platform/ApiTable.h"
#include "platform/Platform.h"
#include "registry/RunRegistryFixes.h"
#include "support/RunProgram.h"
#include "win32/image.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBob[] = "S-1-5-21-1004336348-1177238915-682003330-1004";

struct HiveFile {
    const char* rootPrefix;  // the key path that the hive's root stands for, with its backslash
    fs::path file;
};

// A value of a row as hivexget names it: the hive file, the key below its root, the value.
struct StoredPlace {
    fs::path file;
    std::string key;
    std::string value;
};

// Where the sample keeps each row's value: current-user rows in each user's hive, machine rows in
// SYSTEM (control set 1 is the current one) or SOFTWARE. Rows that name the same place through
// CurrentControlSet give it once.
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

// Whether hivexget finds the value (it fails when the key or the value is missing).
bool HiveHolds(const StoredPlace& place) {
    return test::RunProgram(Hivexget(), {place.file.string(), place.key, place.value}).exitCode == 0;
}

std::string HiveDword(const fs::path& file, const std::string& key, const std::string& value) {
    std::string text = test::RunProgram(Hivexget(), {file.string(), key, value}).output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

}  // namespace

TEST(RegistryRepair, CleansTheMachineAndEveryUserOfTheInfectedSample) {
    test::ImageCopy image("infected-xp");
    const std::vector<StoredPlace> places = PlacesOfTheDeletionRows(image.Path());
    std::size_t planted = 0;
    for (const StoredPlace& place : places) planted += HiveHolds(place) ? 1 : 0;
    ASSERT_EQ(planted, 70u) << "the sample holds every row's value for the machine and its three users";

    ResetRemovalState();
    ASSERT_EQ(win32::OpenMachineImage(image.Path()), "");
    IdentifyPlatform();
    LoadApiTable();
    AllocateRunBuffers();
    CreateLogFile("C:\\registry.log");
    RunRegistryFixes();
    CloseLogFile();
    FreeRunBuffers();
    const int fixed = RemovalCounters.FixedRegistryEntries;
    ASSERT_EQ(win32::CloseMachineImage(), "");

    EXPECT_EQ(fixed, 72);
    for (const StoredPlace& place : places) {
        EXPECT_FALSE(HiveHolds(place)) << place.file << " " << place.key << " " << place.value;
    }
    const fs::path config = image.Path() / "C" / "WINDOWS" / "system32" / "config";
    EXPECT_EQ(HiveDword(config / "SYSTEM", "\\ControlSet001\\Services\\SharedAccess", "Start"), "2");
    EXPECT_EQ(HiveDword(config / "SOFTWARE", "\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "SFCDisable"), "0");
    // What the threat did not write stays.
    EXPECT_TRUE(HiveHolds({config / "SOFTWARE", "\\Microsoft\\Windows\\CurrentVersion\\Run", "TaskTray"}));
    EXPECT_TRUE(HiveHolds({image.Path() / "C" / "Documents and Settings" / "bob" / "NTUSER.DAT",
                           "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "ctfmon.exe"}));

    const std::vector<std::string> lines = LinesOf(test::ReadFileText(image.Path() / "C" / "registry.log"));
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("registry: HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\"
                    "FirewallPolicy\\DomainProfile\\AuthorizedApplications\\List: C:\\WINDOWS\\services.exe (value "
                    "deleted)"));
    EXPECT_TRUE(has(std::string("registry: HKEY_USERS\\") + kBob +
                    "\\Software\\Microsoft\\Internet Explorer: Msrewfdarh (value deleted)"));
    EXPECT_TRUE(has("registry: HKEY_USERS\\.DEFAULT\\System\\CurrentControlSet\\Control\\Lsa: WINRUN (value deleted)"));
    EXPECT_TRUE(has("registry: HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess: Start (value set "
                    "to 0x00000002 (2))"));
    EXPECT_TRUE(has("registry: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon: "
                    "SFCDisable (value set to 0x00000000 (0))"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("registry: "); }),
              72);

    // Bob's hive was loaded for the repair and is unloaded again; Alice's, in use, was neither.
    std::vector<std::string> loads;
    std::ifstream journal(image.Path() / "journal.jsonl");
    for (std::string line; std::getline(journal, line);) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event["event"] == "RegLoadKey" || event["event"] == "RegUnLoadKey") {
            loads.push_back(event["event"].get<std::string>() + " " + event["key"].get<std::string>());
        }
    }
    EXPECT_EQ(loads, (std::vector<std::string>{std::string("RegLoadKey HKEY_USERS\\") + kBob,
                                               std::string("RegUnLoadKey HKEY_USERS\\") + kBob}));
}
