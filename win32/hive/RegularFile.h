// Files that the image gives the program to read or to add to (a hive, the machine's
// description, the journal): only regular files of the image itself, never reached through a
// link and never a FIFO, device or socket, which could hang the run or lead outside the image.
#pragma once

#include <sys/stat.h>

#include <string>

namespace win32::hive {

// What is wrong with an entry, from its own status (lstat): empty for a regular file, otherwise
// words that follow the entry's name ("is a symbolic link; ...").
std::string EntryProblem(const struct stat& entry);

// Opens the entry `name` of the folder `folder` (AT_FDCWD for a host path) with `flags`;
// O_NOFOLLOW and O_CLOEXEC are added, and O_NONBLOCK while opening. Returns the descriptor, or
// -1 with `problem` saying why, as EntryProblem does. A file opened for writing must have no
// other name: a hard link would carry the writes to another file.
int OpenRegularFile(int folder, const std::string& name, int flags, std::string& problem);

}  // namespace win32::hive
