// The process phase: two passes over two fresh process lists. The first suspends every threat
// process and thread it meets, silently, so that none of them can restart another while the second
// pass terminates them one by one and logs each outcome. A threat process that started between the
// passes is met only by the second one. Under /DETECT one pass only names what it finds.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/ActionLog.h"
#include "app/Findings.h"
#include "app/Log.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/PathForm.h"
#include "processes/ProcessControl.h"
#include "processes/ProcessMemoryMatch.h"
#include "processes/SnapshotCursor.h"

namespace {

enum Pass { SuspendPass = 0, TerminatePass = 1, FoundPass = 2 };

bool NamedAsThreat(const char* name) {
    const char* const* listed = Threat().ProcessNameList;
    size_t length = std::strlen(name);
    for (; listed != nullptr && *listed != nullptr; ++listed)
        if (std::strlen(*listed) == length && StartsWithNoCase(name, length, *listed, length)) return true;
    return false;
}

void ShowProcess(const char* name) {
    if (SilentMode) return;
    char status[MAX_PATH];
    std::snprintf(status, sizeof status, "process: %s", name);
    SetStatusText(status);
}

void HandleThreatProcess(ProcessCursor* process, const char* name, Pass pass) {
    const ActionObject object{ActionKind::Process, name, "", process->ProcessId()};
    if (pass == FoundPass) {
        RecordFound(FoundKind::Process, 1, object, "process: %s (found)", name);
        return;
    }
    if (pass == TerminatePass && TerminateProcessById(process->ProcessId())) {
        ++RemovalCounters.TerminatedProcesses;
        FormatMessageLine("process: %s (terminated)", name);
        LogAction(object, ActionResult::Done);
        return;
    }
    // The refusal of the termination is what the report gives, not that of the suspension after it.
    DWORD refusal = pass == TerminatePass ? GetLastError() : 0;
    bool suspended = SuspendProcessThreads(process);
    if (pass == SuspendPass) return;
    FormatMessageLine(suspended ? "process: %s (suspended)" : "process: %s (WARNING: can't be manipulated)", name);
    LogAction(object, ActionResult::Failed, refusal);
}

void HandleThreatThread(ProcessCursor* process, const char* name, DWORD threadId, Pass pass) {
    const ActionObject object{ActionKind::Thread, name, "", process->ProcessId(), threadId};
    if (pass == FoundPass) {
        RecordFound(FoundKind::Thread, 1, object, "process: %s, thread: %08X (found)", name,
                    static_cast<unsigned>(threadId));
        return;
    }
    if (pass == TerminatePass && TerminateThreadById(threadId)) {
        ++RemovalCounters.TerminatedThreads;
        FormatMessageLine("process: %s, thread: %08X (terminated)", name, threadId);
        LogAction(object, ActionResult::Done);
        return;
    }
    DWORD refusal = pass == TerminatePass ? GetLastError() : 0;
    bool suspended = SuspendThreadById(threadId);
    if (pass == SuspendPass) return;
    FormatMessageLine(suspended ? "process: %s, thread: %08X (suspended)"
                                : "process: %s, thread: %08X (WARNING: can't be manipulated)",
                      name, threadId);
    LogAction(object, ActionResult::Failed, refusal);
}

// The threat may run a thread of its own inside an innocent process; such a thread is known by
// the code at its start routine. True when one was found.
bool HandleThreatThreads(ProcessCursor* process, const char* name, Pass pass) {
    ThreadCursor* threads = process->GetThreads();
    if (threads == nullptr) return false;
    ModuleCursor* modules = process->GetModules();
    bool found = false;
    do {
        ULONG_PTR start = ResolveThreadStart(threads, modules);
        if (start == 0 || process->ProcessId() == 0 || !MatchProcessMemory(process, start)) continue;
        found = true;
        HandleThreatThread(process, name, threads->ThreadId(), pass);
    } while (threads->MoveNext());
    if (modules != nullptr) modules->Release();
    threads->Release();
    return found;
}

// True when the process, or a thread in it, belongs to the threat.
bool HandleProcess(ProcessCursor* process, Pass pass) {
    const char* name = process->Name();
    // The name is the process's own choice: a line feed in it must not split its log line.
    const std::string shownName = WithControlCharactersShown(name);
    const char* shown = shownName.c_str();
    ShowProcess(shown);
    bool threat = NamedAsThreat(name) || (process->ProcessId() != 0 && MatchProcessMemory(process, 0));
    if (threat) {
        HandleThreatProcess(process, shown, pass);
        return true;
    }
    return Threat().ThreadScan != 0 && HandleThreatThreads(process, shown, pass);
}

}  // namespace

int CRemovalDlg::TerminateThreatProcesses() {
    bool found = false;
    const std::initializer_list<Pass> removal{SuspendPass, TerminatePass};
    const std::initializer_list<Pass> detection{FoundPass};
    for (Pass pass : DetectOnly ? detection : removal) {
        ProcessCursor* processes = OpenProcessList(0);
        if (processes == nullptr) return 0;
        do {
            if (HandleProcess(processes, pass)) found = true;
        } while (processes->MoveNext());
        processes->Release();
        if (!found) return 1;
        Sleep(0);
    }
    return 1;
}
