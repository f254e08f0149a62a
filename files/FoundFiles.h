// The file scan's decisions under /DETECT: a threat file is named in the log and counted, and left
// as it is. Paths are in the walker's form (prefixed UTF-16 on the NT family, ANSI on Windows 9x).
#pragma once

#include "app/PathList.h"
#include "win32api.h"

// Logs "<display path>: (found)" and counts the file.
template <typename Char>
void RecordFoundFile(const Char* path);

// Whether the path names an existing regular file (not a folder).
template <typename Char>
bool IsRegularFile(const Char* path);

// Whether `list` holds the same path, letters compared without regard to case: a fixed place
// that the walk already met is the same file.
template <typename Char>
bool IsInFoundList(const PathList& list, const Char* path);
