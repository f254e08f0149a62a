#include "app/ActionLog.h"

#include <cstring>

#include "app/Log.h"

namespace {
std::vector<RecordedAction> actions;
}

void LogAction(const ActionObject& object, ActionResult result, DWORD error) {
    WriteLogLine();
    actions.push_back(RecordedAction{object, result, error, std::string(MessageBuffer, strnlen(MessageBuffer, kMaxLineLength))});
}

const std::vector<RecordedAction>& RecordedActions() { return actions; }

void ForgetRecordedActions() { actions.clear(); }

const char* ActionKindName(ActionKind kind) {
    switch (kind) {
        case ActionKind::Process: return "process";
        case ActionKind::Thread: return "thread";
        case ActionKind::Service: return "service";
        case ActionKind::File: return "file";
        case ActionKind::Directory: return "directory";
        case ActionKind::RegistryValue: return "registry value";
        case ActionKind::RegistryKey: return "registry key";
        case ActionKind::HostsFile: return "hosts file";
        case ActionKind::Library: return "library";
        case ActionKind::Share: return "share";
        case ActionKind::Account: return "account";
    }
    return "file";
}

const char* ActionResultName(ActionResult result) {
    switch (result) {
        case ActionResult::Done: return "done";
        case ActionResult::Scheduled: return "scheduled";
        case ActionResult::Failed: return "failed";
        case ActionResult::Found: return "found";
    }
    return "failed";
}
