// files.txt of a machine description: one entry a line, words separated by blanks, a word with
// blanks in double quotes, "#" starting a comment line.
//
//   dir    PATH                                   a folder
//   file   PATH [size=N] [text="..."] [from=F]    filler of N bytes, a text (with the escapes \n,
//                                                 \r, \t and \\) or a copy of description file F
//   threat PATH signature=K [size=N] [change=flip|short]
//                                                 a file that matches file signature K: the plain
//                                                 pattern at its place in filler; "flip" changes the
//                                                 pattern's first byte and "short" cuts the file one
//                                                 byte below the signature's minimum size, so that
//                                                 neither matches
//   pe     PATH [patched] [timestamp=N]           a small PE library whose first section holds the
//                                                 file-protection code, with the worm's patch or
//                                                 without it, linked at time stamp N
// Every entry takes attributes=RHSA (read-only, hidden, system, archive). PATH is a Windows path
// on one of the machine's drives; missing folders are created.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct FileEntry {
    std::string kind;
    std::string path;
    std::map<std::string, std::string> options;  // name=value words; a lone word maps to ""
    int line = 0;
};

// Throws std::runtime_error naming the file and line of a malformed entry.
std::vector<FileEntry> ReadFileList(const std::filesystem::path& file);
