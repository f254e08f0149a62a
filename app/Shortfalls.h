// What kept a run from covering everything it was asked to: entries of the drives that could not
// be read, registry changes that never reached their hive's file, and users whose hive could not
// be loaded. The phases note each here as it happens; the outcome is never better than what the
// run did, so a run with any of them is neither "not found" nor "successfully removed".
#pragma once

#include <string>
#include <vector>

#include "win32api.h"

// A hive whose changes could not be written: its key (HKEY_LOCAL_MACHINE\SOFTWARE,
// HKEY_USERS\<SID>), how many fixed entries were lost with it, and the Windows error.
struct UnsavedHive {
    std::string Key;
    int Entries = 0;
    DWORD Error = 0;
};

// A user whose registry could not be loaded: the profile's SID, the hive file as the profile
// names it, and the Windows error.
struct UnreachedUser {
    std::string Sid;
    std::string HiveFile;
    DWORD Error = 0;
};

// `shownPath` as the log shows it.
void NoteUnreadEntry(const char* shownPath);
void NoteUnsavedHive(const UnsavedHive& hive);
void NoteUnreachedUser(const UnreachedUser& user);

// Every entry not read, in the order met (the first kMaxKeptUnreadEntries of them), and how many
// there were in all.
constexpr size_t kMaxKeptUnreadEntries = 1000;
const std::vector<std::string>& UnreadEntries();
int UnreadEntryCount();
const std::vector<UnsavedHive>& UnsavedHives();
const std::vector<UnreachedUser>& UnreachedUsers();

// Another run held the computer, so this one did nothing at all (the outcome says "refused").
void NoteAnotherRunHeld();
bool AnotherRunHeld();

// Whether anything of the above but AnotherRunHeld happened.
bool RunFellShort();

// The summary lines that name what the run could not cover and what to do about it.
void ReportShortfalls();

// Back to a run that covered everything (tests only, through ResetRemovalState).
void ResetShortfalls();
