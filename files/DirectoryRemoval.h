// Removing a folder the threat created, with everything below it. Paths are in the walker's form
// (prefixed UTF-16 on the NT family, ANSI on Windows 9x).
#pragma once

#include "win32api.h"

// Deletes every file below the folder (DeleteOrSchedule, silently), then every subfolder and
// the folder itself. A link inside the tree (a reparse point) is removed as an entry and never
// entered, so the removal cannot leave the tree. With `onlyIfEmpty` set, a folder with any entry
// is left alone. 1 removed; -1 (NT family) scheduled for removal at the next start, with
// RebootNeeded set; 0 otherwise.
template <typename Char>
int RemoveDirectoryTree(const Char* path, int onlyIfEmpty);
