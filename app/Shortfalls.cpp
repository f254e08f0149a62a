#include "app/Shortfalls.h"

#include "app/ReportLines.h"

namespace {

// The summary names this many unread entries; the log names each.
constexpr size_t kShownUnreadEntries = 10;

std::vector<std::string> unreadEntries;
int unreadEntryCount = 0;
std::vector<UnsavedHive> unsavedHives;
std::vector<UnreachedUser> unreachedUsers;
bool anotherRunHeld = false;

void ReportUnreadEntries() {
    if (unreadEntryCount == 0) return;
    Report("%d folder(s) or file(s) could not be read and were not scanned; the threat may be among them:",
           unreadEntryCount);
    for (size_t index = 0; index < unreadEntries.size() && index < kShownUnreadEntries; ++index)
        Report("  %s", unreadEntries[index].c_str());
    if (static_cast<size_t>(unreadEntryCount) > kShownUnreadEntries)
        Report("  and %d more, each named in the log.", unreadEntryCount - static_cast<int>(kShownUnreadEntries));
    Report("Check the drive for errors (chkdsk /f from Windows) and run this tool again.");
}

void ReportUnsavedHives() {
    for (const UnsavedHive& hive : unsavedHives)
        Report("The registry changes to %s (%d entries) could not be saved (error %lu) and are not counted as fixed.",
               hive.Key.c_str(), hive.Entries, static_cast<unsigned long>(hive.Error));
    if (!unsavedHives.empty())
        Report("Make room on the drive that holds the registry, check that it can be written, and run this tool again.");
}

void ReportUnreachedUsers() {
    for (const UnreachedUser& user : unreachedUsers)
        Report("The registry of the user %s (%s) could not be loaded (error %lu); that user's entries were not checked.",
               user.Sid.c_str(), user.HiveFile.c_str(), static_cast<unsigned long>(user.Error));
    if (!unreachedUsers.empty())
        Report("Make each user's profile folder reachable (its drive connected) and run this tool again.");
}

}  // namespace

void NoteUnreadEntry(const char* shownPath) {
    ++unreadEntryCount;
    if (unreadEntries.size() < kMaxKeptUnreadEntries) unreadEntries.emplace_back(shownPath);
}

void NoteUnsavedHive(const UnsavedHive& hive) { unsavedHives.push_back(hive); }

void NoteUnreachedUser(const UnreachedUser& user) { unreachedUsers.push_back(user); }

const std::vector<std::string>& UnreadEntries() { return unreadEntries; }

int UnreadEntryCount() { return unreadEntryCount; }

const std::vector<UnsavedHive>& UnsavedHives() { return unsavedHives; }

const std::vector<UnreachedUser>& UnreachedUsers() { return unreachedUsers; }

void NoteAnotherRunHeld() { anotherRunHeld = true; }

bool AnotherRunHeld() { return anotherRunHeld; }

bool RunFellShort() { return unreadEntryCount != 0 || !unsavedHives.empty() || !unreachedUsers.empty(); }

void ReportShortfalls() {
    ReportUnreadEntries();
    ReportUnsavedHives();
    ReportUnreachedUsers();
}

void ResetShortfalls() {
    unreadEntries.clear();
    unreadEntryCount = 0;
    unsavedHives.clear();
    unreachedUsers.clear();
    anotherRunHeld = false;
}
