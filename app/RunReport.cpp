#include "app/RunReport.h"

#include <cstdio>
#include <cstring>

#include "app/ActionLog.h"
#include "app/Findings.h"
#include "app/JsonWriter.h"
#include "app/Log.h"
#include "app/RemovalState.h"
#include "app/ShortfallReport.h"
#include "app/ReportLines.h"
#include "app/Shortfalls.h"
#include "files/WalkReach.h"
#include "platform/DynamicFunctions.h"
#include "resources/version.h"

namespace {

SYSTEMTIME runStart{};
std::string attemptedReport;
DWORD reportError = 0;

std::string IsoTime(const SYSTEMTIME& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

const char* WindowsName(const OSVERSIONINFOA& version) {
    const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const DWORD major = version.dwMajorVersion;
    const DWORD minor = version.dwMinorVersion;
    if (!nt) {
        if (major == 4 && minor == 0) return "Windows 95";
        if (major == 4 && minor == 10) return "Windows 98";
        if (major == 4 && minor == 90) return "Windows ME";
        return "Windows";
    }
    if (major <= 4) return "Windows NT 4.0";
    if (major == 5 && minor == 0) return "Windows 2000";
    if (major == 5 && minor == 1) return "Windows XP";
    if (major == 5 && minor == 2) return "Windows Server 2003";
    return "Windows NT";
}

void WriteMachine(JsonWriter& json) {
    json.Key("machine");
    json.BeginObject();
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    json.Member("name", GetComputerNameA(name, &size) ? name : "");
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
        const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
        // The 9x family keeps its version in the high word of the build number.
        const DWORD build = nt ? version.dwBuildNumber : version.dwBuildNumber & 0xFFFF;
        char number[48];
        std::snprintf(number, sizeof number, "%lu.%lu.%lu", static_cast<unsigned long>(version.dwMajorVersion),
                      static_cast<unsigned long>(version.dwMinorVersion), static_cast<unsigned long>(build));
        json.Key("windows");
        json.BeginObject();
        json.Member("name", WindowsName(version));
        json.Member("family", nt ? "NT" : "9x");
        json.Member("version", number);
        json.Member("servicePack", std::string(version.szCSDVersion, strnlen(version.szCSDVersion, sizeof version.szCSDVersion)));
        json.EndObject();
    }
    json.EndObject();
}

// The switches as the run read them; the share passwords (/RWPWD=, /ROPWD=) are left out, since
// reports are collected far from the machine.
void WriteOptions(JsonWriter& json, const RunOptions& options) {
    json.Key("options");
    json.BeginObject();
    json.MemberBoolean("silent", options.Silent != 0);
    json.Member("logFile", options.LogFileName);
    json.Member("reportFile", options.ReportFileName);
    json.MemberBoolean("noFileScan", options.NoFileScan != 0);
    json.MemberBoolean("noVulnCheck", options.NoVulnCheck != 0);
    json.MemberBoolean("mapped", options.ScanMappedDrives != 0);
    json.Key("exclude");
    json.BeginArray();
    for (const std::string& path : options.ExcludePaths) json.String(path);
    json.EndArray();
    json.MemberBoolean("noSilentReboot", options.NoSilentReboot != 0);
    json.MemberBoolean("noCancel", options.NoCancel != 0);
    json.MemberBoolean("fixRegistry", options.FixRegistry != 0);
    json.MemberBoolean("fixShares", options.FixShares != 0);
    json.MemberBoolean("delAdmin", options.DelAdmin != 0);
    json.MemberBoolean("detect", options.DetectOnly != 0);
    json.MemberBoolean("quarantine", options.Quarantine != 0);
    json.Member("quarantineFolder", options.QuarantineFolder);
    json.Member("restore", options.RestoreId);
    json.EndObject();
}

const char* OutcomeText(const RunFacts& facts) {
    if (facts.Refusal != nullptr) return "refused";
    if (DetectOnly && AnythingFound()) return "found";
    const RunOutcome outcome = DetectOnly ? RunOutcome::Clean : OutcomeOfCounters();
    if (outcome == RunOutcome::PartlyRemoved) return "partly removed";
    // Neither clean nor removed: parts of the computer were not read, or changes not saved.
    if (RunFellShort()) return "incomplete";
    if (outcome == RunOutcome::Clean) return "clean";
    return RebootNeeded ? "removed, restart needed" : "removed";
}

// How far the file scan reached: a "clean" outcome after a walk that read no drive covers only
// the places where the threat is known to put its files.
const char* FileScanText() {
    if (!DriveWalkReach.walked) return "none";
    return DriveWalkReach.readDrives == 0 ? "known places only" : "drives";
}

void WriteCounters(JsonWriter& json, const RunFacts& facts) {
    const RemovalCounterSet& c = RemovalCounters;
    json.Key("counters");
    json.BeginObject();
    json.Member("scannedFiles", c.ScannedFiles);
    json.Member("deletedFiles", c.DeletedFiles);
    json.Member("repairedFiles", c.RepairedFiles);
    json.Member("undeletableFiles", c.UndeletableFiles);
    json.Member("pendingDeletions", c.PendingDeletions);
    json.Member("deletedDirectories", c.DeletedDirectories);
    json.Member("terminatedProcesses", c.TerminatedProcesses);
    json.Member("terminatedThreads", c.TerminatedThreads);
    json.Member("fixedRegistryEntries", c.FixedRegistryEntries);
    json.Member("stoppedServices", c.StoppedServices);
    json.Member("removedServices", c.RemovedServices);
    json.Member("removedGroupMembers", c.RemovedGroupMembers);
    json.Member("disabledAccounts", c.DisabledAccounts);
    json.Member("sharesFound", facts.SharesFound);
    json.Member("sharesSecured", facts.SharesSecured);
    json.EndObject();
}

void WriteObject(JsonWriter& json, const ActionObject& object) {
    json.Key("object");
    json.BeginObject();
    switch (object.Kind) {
        case ActionKind::Process:
            json.Member("name", object.Name);
            json.Member("processId", object.ProcessId);
            break;
        case ActionKind::Thread:
            json.Member("process", object.Name);
            json.Member("processId", object.ProcessId);
            json.Member("threadId", object.ThreadId);
            break;
        case ActionKind::Service:
            json.Member("displayName", object.Name);
            break;
        case ActionKind::RegistryValue:
            json.Member("key", object.Name);
            json.Member("value", object.Value);
            break;
        case ActionKind::RegistryKey:
            json.Member("key", object.Name);
            break;
        case ActionKind::Share:
        case ActionKind::Account:
            json.Member("name", object.Name);
            break;
        case ActionKind::File:
        case ActionKind::Directory:
        case ActionKind::HostsFile:
        case ActionKind::Library:
            json.Member("path", object.Name);
            break;
    }
    json.EndObject();
}

void WriteActions(JsonWriter& json) {
    json.Key("actions");
    json.BeginArray();
    for (const RecordedAction& action : RecordedActions()) {
        json.BeginObject();
        json.Member("kind", ActionKindName(action.Object.Kind));
        WriteObject(json, action.Object);
        json.Member("result", ActionResultName(action.Result));
        if (action.Error != 0) json.Member("error", action.Error);
        json.Member("line", action.Line);
        json.EndObject();
    }
    json.EndArray();
}

DWORD WriteWholeFile(const char* path, const std::string& text) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || !FlushFileBuffers(file)) {
        error = GetLastError();
    } else if (written != text.size()) {
        error = ERROR_DISK_FULL;
    }
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    return error;
}

DWORD PutInPlace(const char* temporary, const char* path) {
    if (DynamicFunctionSlots.MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    DWORD error = GetLastError();
    // Windows 95, 98 and ME have no MoveFileEx: the old report goes first, then the new one moves
    // to its name.
    if (error != ERROR_CALL_NOT_IMPLEMENTED) return error;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
    return MoveFileA(temporary, path) ? 0 : GetLastError();
}

}  // namespace

void MarkRunStart() { GetSystemTime(&runStart); }

std::string RunReportText(const RunOptions& options, const RunFacts& facts) {
    JsonWriter json;
    json.BeginObject();
    json.Member("format", "mendrix-report-1");
    // The program's own constants: its version resource cannot be read where its file is out of
    // reach (a program started from a share that is gone, or from a drive Wine no longer maps).
    json.Key("program");
    json.BeginObject();
    json.Member("name", MENDRIX_PRODUCT_NAME);
    json.Member("version", MENDRIX_VERSION_TEXT);
    json.EndObject();
    WriteMachine(json);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    json.Member("started", IsoTime(runStart));
    json.Member("ended", IsoTime(now));
    WriteOptions(json, options);
    json.Member("outcome", OutcomeText(facts));
    if (facts.Refusal != nullptr) json.Member("refusal", facts.Refusal);
    json.MemberBoolean("restartNeeded", RebootNeeded != 0);
    json.MemberBoolean("cancelled", CancelRequested == 1);
    json.Member("fileScan", FileScanText());
    WriteCounters(json, facts);
    WriteShortfalls(json);
    WriteActions(json);
    json.EndObject();
    return json.Text();
}

void WriteRunReport(const RunOptions& options, const RunFacts& facts) {
    attemptedReport = options.ReportFileName;
    const std::string temporary = attemptedReport + ".tmp";
    reportError = WriteWholeFile(temporary.c_str(), RunReportText(options, facts));
    if (reportError == 0) reportError = PutInPlace(temporary.c_str(), attemptedReport.c_str());
    if (reportError == 0) return;
    DeleteFileA(temporary.c_str());
    char line[kMaxLineLength + 1];
    std::snprintf(line, sizeof line,
                  "The report %s could not be written (error %lu); check that its folder exists and can be written.",
                  attemptedReport.c_str(), static_cast<unsigned long>(reportError));
    LogOnly(line);
}

const std::string& AttemptedReportFileName() { return attemptedReport; }

DWORD ReportWriteError() { return reportError; }
