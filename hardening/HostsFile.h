// Removing the worm's entries from the hosts file: the lines that map one of its blocked host
// names to 127.0.0.1, and the lines that begin with one of its line prefixes. Every other line,
// comment and blank line stays as it was.
#pragma once

#include <cstdio>
#include <string>

#include "definition/ThreatDefinition.h"

// Whether the first piece of a hosts-file line (at most 1023 characters, its line feed included
// when the line is that short) is one of the worm's lines.
//
//   "127.0.0.1 www.vorpel.example  # updates"   dropped: a blocked name after the address
//   "  127.0.0.1\tWWW.VORPEL.EXAMPLE"            dropped: blanks before, case ignored
//   "#127.0.0.1 www.vorpel.example"              kept: the mapping is commented out
//   "0.0.0.0 www.vorpel.example"                 kept: another address
//   "127.0.0.1 intranet www.vorpel.example"      kept: only the first name counts
bool IsBlockedHostsLine(const char* piece, const ThreatDefinition& definition);

// Copies the lines of `hosts` into `copy` without the worm's lines, reading them in pieces of at
// most 1023 characters (the first piece of a line decides for all of it). Lines are copied by
// length, zero bytes included. Returns false when the file cannot be read through or a write
// fails; `neededChange` counts the lines dropped (and left at 0 when none was). A null `copy` only
// counts them.
bool CopyHostsWithoutWormLines(std::FILE* hosts, std::FILE* copy, int* neededChange);

// Rewrites the hosts file at `path` without the worm's lines, through a copy made beside it that is
// flushed to the disk and then replaces it whole; a file without such lines is only read. Returns 1
// when the file was read through (and replaced if needed), 0 on any failure, which `failure` then
// words for a person; `neededChange` tells that the file holds the worm's lines, `changed` that it
// was replaced.
int CleanHostsFile(const char* path, int* neededChange, int* changed, std::string& failure);

// Cleans the hosts file of the system directory's "drivers\etc" and writes the outcome to the log:
// "(repaired)" (counted as a repaired file), "(unrepairable: why)" when the file holds the worm's
// lines and could not be rewritten (counted as a file left unrepaired), "(WARNING: Failed to scan,
// why)" when it could not be read; nothing for a clean file.
// Under /DETECT the worm's lines are only counted: "(found, N lines)".
void CleanSystemHostsFile();
