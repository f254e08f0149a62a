// The text of .reg files as regedit writes them: a "REGEDIT4" or "Windows Registry Editor
// Version 5.00" header, [KEY] and [-KEY] sections, and values:
//   "name"="text"        REG_SZ, with \\ and \" as the only escapes
//   @=...                the key's default value
//   "name"=dword:1a2b    REG_DWORD, up to 8 hex digits
//   "name"=hex:01,02     REG_BINARY
//   "name"=hex(N):...    type N (hex), e.g. hex(2) REG_EXPAND_SZ, hex(7) REG_MULTI_SZ
//   "name"=-             deletes the value
// A line ending in a backslash continues on the next one; ";" starts a comment.
#pragma once

#include <string_view>
#include <vector>

#include "regfile/RegRecord.h"

namespace regfile {

// `text` is UTF-8. Strings become UTF-16LE with their terminator, as Windows stores them. In a
// REGEDIT4 file the hex data of string types (hex(1), hex(2), hex(7)) is 8-bit text, which is
// widened to UTF-16LE as Windows-1252; a version 5 file gives it as UTF-16LE already.
// Throws RegFileError naming the line and what is wrong.
std::vector<RegRecord> ParseRegText(std::string_view text);

}  // namespace regfile
