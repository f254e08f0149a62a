// The path arguments of the file functions: converted to the host's UTF-8 and checked against the
// lengths Windows accepts, then located in the image. Each sets the last error when it fails.
#pragma once

#include <optional>
#include <string>

#include "machine/Machine.h"

namespace win32 {

// The longest path, prefix included, that a wide function takes with the "\\?\" prefix.
constexpr size_t kLongPathLimit = 32767;

// ANSI (Windows-1252) paths are shorter than MAX_PATH, with the "\\?\" prefix too: Windows
// converts them through a buffer of that size.
std::optional<std::string> PathArgument(LPCSTR path);
// Wide paths are shorter than MAX_PATH, or up to kLongPathLimit characters with the prefix.
std::optional<std::string> PathArgument(LPCWSTR path);
// The same into `text`, whose room is reused; false, with the last error set, when refused.
bool PathArgument(LPCSTR path, std::string& text);
bool PathArgument(LPCWSTR path, std::string& text);

std::optional<HostLocation> LocateArgument(LPCSTR path, LeafLookup leaf = LeafLookup::Find);
std::optional<HostLocation> LocateArgument(LPCWSTR path, LeafLookup leaf = LeafLookup::Find);
std::optional<HostLocation> LocatePath(const std::string& utf8Path, LeafLookup leaf = LeafLookup::Find);

// Names as the A and W functions return them.
std::string AnsiName(const std::string& utf8Name);
std::u16string WideName(const std::string& utf8Name);

}  // namespace win32
