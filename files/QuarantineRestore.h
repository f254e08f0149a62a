// /RESTORE: puts files kept by the quarantine back at their places, with their content checked
// against the manifest, their time stamps and their attributes. A file that exists at the place
// is never overwritten, and a file kept on another computer is left where it is. Each entry is one
// log line; the quarantine keeps its copies.
#pragma once

#include <string>

// `id` is an entry's id ("00000003", or the number "3") or "ALL". True when every entry asked
// for was put back.
bool RestoreFromQuarantine(const std::string& folder, const std::string& id);
