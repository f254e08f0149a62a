// Replacing a file so that a crash leaves either the old or the new version, never a torn one.
#pragma once

#include <filesystem>
#include <functional>

namespace win32::hive {

// Lets `write` fill a new file beside `target`, flushes it to disk and renames it over `target`.
// The new file keeps the permissions of the file it replaces. On failure the temporary file is
// removed, `target` is left as it was and a HiveError naming `target` is thrown; `write` reports
// its own failures by throwing.
void ReplaceFileAtomically(const std::filesystem::path& target,
                           const std::function<void(const std::filesystem::path& temporary)>& write);

}  // namespace win32::hive
