// The one place where a phase reports what it did to an object of the computer. The phase formats
// the log line into MessageBuffer as for WriteLogLine and calls LogAction instead: the line goes to
// the log, and the action is kept, with that very line, for the machine-readable report, so that
// the report and the log cannot disagree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "win32api.h"

// What an action was taken on; the report names each kind by the text of ActionKindName.
enum class ActionKind {
    Process,        // Name: the image's file name; ProcessId
    Thread,         // Name: the image's file name of its process; ProcessId, ThreadId
    Service,        // Name: the display name ("" for the service database itself)
    File,           // Name: the path
    Directory,      // Name: the path
    RegistryValue,  // Name: the key's full path from its root key; Value: the value's name ("" the default)
    RegistryKey,    // Name: the key's full path from its root key
    HostsFile,      // Name: the path
    Library,        // Name: the path of the system library repaired in place
    Share,          // Name: the share's name
    Account,        // Name: the account's or group member's name
};

enum class ActionResult {
    Done,       // the change was made
    Scheduled,  // the change is made when Windows starts next
    Failed,     // the change could not be made; Error says why when Windows said it
    Found,      // under /DETECT: the change a removal run would make, not made
};

struct ActionObject {
    ActionObject(ActionKind kind, std::string name, std::string value = {}, DWORD processId = 0, DWORD threadId = 0)
        : Kind(kind), Name(std::move(name)), Value(std::move(value)), ProcessId(processId), ThreadId(threadId) {}

    ActionKind Kind;
    std::string Name;
    std::string Value;
    DWORD ProcessId;
    DWORD ThreadId;
};

struct RecordedAction {
    ActionObject Object;
    ActionResult Result = ActionResult::Done;
    DWORD Error = 0;   // the Windows error of a failed action; 0 when none is known
    std::string Line;  // the log line, as written
};

// Writes MessageBuffer to the log (WriteLogLine) and records the action with that line.
void LogAction(const ActionObject& object, ActionResult result, DWORD error = 0);

// Every action of the run, in the order of the log.
const std::vector<RecordedAction>& RecordedActions();

// Back to a run without actions (tests only, through ResetLog).
void ForgetRecordedActions();

const char* ActionKindName(ActionKind kind);
const char* ActionResultName(ActionResult result);
