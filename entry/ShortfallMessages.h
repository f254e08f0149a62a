// After a run on Linux: what the run could not cover (app/Shortfalls.h) or did not do at all,
// told on standard error with what to do about it, and the exit code such a run ends with. The
// Windows program without switches of ours ends every run with 0, as specified; here a script
// learns from the exit code that it must look.
#pragma once

// 3 when registry changes were not saved; 2 when parts of the drives were not read, users' hives
// not loaded, another run held the machine, the quarantine could keep no file, or the log or the
// report is missing; 0 when the run covered everything.
int TellOfShortfalls();
