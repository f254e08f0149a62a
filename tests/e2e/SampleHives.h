// Reading the hives of a sample machine from the outside, with hivex's own command-line reader,
// and the places where the infected sample keeps the values of the shipped deletion rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// A value as hivexget names it: the hive file, the key below its root, the value.
struct StoredPlace {
    std::filesystem::path file;
    std::string key;
    std::string value;
};

// Where the XP sample at `image` keeps each deletion row's value: current-user rows in each
// user's hive, machine rows in SYSTEM (control set 1 is the current one) or SOFTWARE. Rows that
// name the same place through CurrentControlSet give it once.
std::vector<StoredPlace> PlacesOfTheDeletionRows(const std::filesystem::path& image);

// Whether hivexget finds the value (it fails when the key or the value is missing).
bool HiveHolds(const StoredPlace& place);

// Whether the hive holds the key (hivexget lists its values, and fails when it is missing).
bool HiveHasKey(const std::filesystem::path& file, const std::string& key);

// The value as hivexget prints it, without the line end.
std::string HiveValue(const StoredPlace& place);

// Makes the profile of `sid` in the SOFTWARE hive `software` name `folder` as its only value
// (ProfileImagePath, REG_EXPAND_SZ), with hivex's shell; false when it could not.
bool SetProfileFolder(const std::filesystem::path& software, const std::string& sid, const std::string& folder);

// The lines of a log, split at CR LF.
std::vector<std::string> LogLines(const std::string& text);

}  // namespace test
