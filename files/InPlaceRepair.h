// Cutting the threat's piece out of an infected file instead of deleting the file. Paths are in
// the walker's form (prefixed UTF-16 on the NT family, ANSI on Windows 9x).
#pragma once

#include "definition/ThreatDefinition.h"
#include "win32api.h"

// Cuts the first occurrence of the record's piece out of the file (from its start pattern to the
// end of its end pattern, or of the start pattern alone) and puts the replacement in its place.
// The repaired copy is written whole as "temp.bin" in the temporary folder and only then put in
// the original's place, by a rename beside it: an interrupted or failed repair leaves the
// original as it was. 0 the piece is not in the file (or the file cannot be read), 1 one
// occurrence cut out, 2 an occurrence found but the repaired copy not put in place.
template <typename Char>
int RepairFileInPlace(const Char* path, const RepairRecord& record);

// The repaired copy's name beside the original while it waits to replace it.
constexpr char kRepairedCopySuffix[] = ".mdxnew";
