// The forms a path of the file scan takes: checked before use, and shortened for display.
#pragma once

#include <cstddef>
#include <string>

#include "win32api.h"

// -1: unreadable within MaxPathLength characters, too long, or (NT family) with the long-path
// prefix somewhere other than at its start; 0: usable; 1 (NT family only): without the prefix,
// and short enough to take it.
template <typename Char>
int CheckPathForm(const Char* path);

// Shortens a wide path to at most `limit` characters, keeping its head and its last component
// around "...", and writes it in the ANSI code page when it fits `outputSize` bytes. Returns the
// length of the display text.
int MakeDisplayPath(const WCHAR* path, char* output, int outputSize, int limit);

// The text that log lines show for a path of the walk: without the long-path prefix, on the NT
// family shortened to 260 characters, control characters shown as "<0A>". Returns its length.
template <typename Char>
int DisplayPathOf(const Char* path, char* output, int outputSize);

// Shows each control character of a display text (a name written by other systems may hold a line
// feed, which would split its log line) as "<0A>": '<' and '>' never occur in a Windows name, so
// the form cannot be read as part of one. Returns the new length; the text is cut to what
// `outputSize` holds.
int ShowControlCharacters(char* text, int outputSize);

// `text` with each control character shown as "<0A>", whatever its length.
std::string WithControlCharactersShown(const std::string& text);

// Whether `text` starts with `prefix` (`prefixLength` characters), letters compared without regard
// to case (ASCII and Latin-1, as the ANSI code page has them).
template <typename Char>
bool StartsWithNoCase(const Char* text, size_t textLength, const Char* prefix, size_t prefixLength);
