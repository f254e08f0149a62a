// The 8.3 (short) names that Windows gives the entries of a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win32 {

enum class ShortNameRule {
    Ntfs,  // the NT family: a name that is valid as 8.3 in any letter case has no short name
    Fat,   // Windows 95, 98 and ME: only a valid 8.3 name in capitals is its own short name
};

// The machine's rule.
ShortNameRule CurrentShortNameRule();

// Whether `name` (UTF-8) needs no short name of its own under `rule`.
bool IsOwnShortName(const std::string& name, ShortNameRule rule);

// The short names of the entries `names` of one folder, in the folder's order: "" for an entry
// that is its own short name. Others get the first six usable characters of their base name, "~N"
// and up to three characters of their extension, in capitals; N counts up from 1 until the name
// is unused in the folder (names of more digits keep fewer characters of the base).
std::vector<std::string> MakeShortNames(const std::vector<std::string>& names, ShortNameRule rule);

// The entry of `names` (a whole folder, in any order) whose generated short name is `shortName`
// without regard to case. The rule does not matter: both number the names they make alike.
std::optional<std::string> LongNameOf(std::vector<std::string> names, const std::string& shortName);

}  // namespace win32
