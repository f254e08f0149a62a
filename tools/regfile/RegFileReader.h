// Reading a .reg file from disk in whichever encoding regedit wrote it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "regfile/RegRecord.h"

namespace regfile {

// The file's text as UTF-8: UTF-16LE with its byte order mark (regedit's version 5 exports),
// UTF-8 with or without one, or Windows-1252 for a REGEDIT4 file without a mark.
std::string DecodeRegFileText(const std::string& bytes);

// Throws RegFileError naming the file (and the line, for a fault in its text).
std::vector<RegRecord> ParseRegFile(const std::filesystem::path& file);

}  // namespace regfile
