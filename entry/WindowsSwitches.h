// The switches of a Linux run: the arguments that are not options of mendrix, made into the
// Windows command line the engine reads, and what the program says of them on standard error.
#pragma once

#include <string>
#include <vector>

#include "app/ArgumentLine.h"

// The Windows command line of `switches`, one switch per argument whatever it holds; `error` is
// the usage error when an argument cannot be carried whole or a switch of ours is empty
// (/RESTORE= without an id, /REPORT= without a file). A /LOG= that names no file is said on standard error; the run goes
// on without a log, as on Windows.
ArgumentLine WindowsCommandLineOf(const std::vector<std::string>& switches);

// After the run: says on standard error when /EXCLUDE= left out every drive, so that its "not
// found" is not taken for a scanned drive.
void TellOfExcludedDrives();
