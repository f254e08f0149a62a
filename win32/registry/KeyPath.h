// Absolute key paths: a root name (HKEY_LOCAL_MACHINE, ...) followed by key names, compared
// component by component without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32 {

// Names are UTF-8; the first is the root's full name in capitals.
using KeyPath = std::vector<std::string>;

// The full name of a root, given in any case; nothing for a name that is not a root.
std::optional<std::string> CanonicalRootName(std::string_view name);
// The root that a predefined handle (HKEY_LOCAL_MACHINE, ...) stands for.
std::optional<std::string> PredefinedRootName(HKEY key);

// Parses "HKEY_LOCAL_MACHINE\SOFTWARE\Classes". Nothing for an unknown root or an empty name
// between backslashes.
std::optional<KeyPath> ParseKeyPath(std::string_view text);
std::string JoinKeyPath(const KeyPath& path);

// The names of a sub key as RegOpenKeyEx takes it, relative to an open key. Windows refuses a
// leading backslash (nothing is returned then) and ignores a trailing one.
std::optional<std::vector<std::string>> SplitSubKey(std::string_view subKey);

bool PathStartsWith(const KeyPath& path, const KeyPath& prefix);
bool PathsEqual(const KeyPath& a, const KeyPath& b);

}  // namespace win32
