#include <cstring>
#include <string>

#include "app/RunOptions.h"
#include "win32api.h"

RunOptions DefaultRunOptions(const ThreatDefinition& definition) {
    RunOptions options;
    options.LogFileName = definition.DefaultLogFileName;
    options.FixShares = definition.FixSharesDefault;
    options.FixRegistry = definition.FixRegistryDefault;
    options.ScanMappedDrives = definition.ScanMappedDrivesDefault;
    return options;
}

namespace {

// A value written in quotes ("/EXCLUDE="C:\MY FILES"") loses them: the quotes only protect its
// blanks on the command line.
std::string Unquoted(const char* value) {
    std::string text = value;
    if (!text.empty() && text.front() == '"') {
        text.erase(0, 1);
        if (!text.empty() && text.back() == '"') text.pop_back();
    }
    return text;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The switches are matched without regard to case, so that a line read as written finds the same
// switches as the upper-cased line the run reads.
bool Prefix(const char* token, const char* name) {
    for (; *name != '\0'; ++token, ++name)
        if (Upper(*token) != Upper(*name)) return false;
    return true;
}

bool Whole(const char* token, const char* name) { return Prefix(token, name) && token[std::strlen(name)] == '\0'; }

// Matches one token against the switches in their fixed order; the first match applies.
void ApplySwitch(const char* token, RunOptions& options, const ThreatDefinition& definition) {
    if (Whole(token, "/S") || Whole(token, "/SILENT")) {
        options.Silent = 1;
    } else if (Prefix(token, "/LOG=")) {
        options.LogFileName = Unquoted(token + 5);
    } else if (Prefix(token, "/START")) {
        options.StartImmediately = 1;
    } else if (Prefix(token, "/NOFIXSHARE")) {
        options.FixShares = 0;
    } else if (Prefix(token, "/DELADMIN") && definition.DelAdminAllowed) {
        options.DelAdmin = 1;
    } else if (Prefix(token, "/MAPPED")) {
        options.ScanMappedDrives = 1;
    } else if (Whole(token, "/NOFILESCAN")) {
        options.NoFileScan = 1;
    } else if (Whole(token, "/NOVULNCHECK")) {
        options.NoVulnCheck = 1;
    } else if (Prefix(token, "/EXCLUDE=")) {
        options.ExcludePaths.push_back(Unquoted(token + 9));
        options.HasExcludes = 1;
    } else if (Prefix(token, "/REPORT=")) {
        options.ReportFileName = Unquoted(token + 8);
    } else if (Prefix(token, "/RWPWD=")) {
        options.ReadWritePassword = token + 7;
    } else if (Prefix(token, "/ROPWD=")) {
        options.ReadOnlyPassword = token + 7;
    } else if (Prefix(token, "/HELP") || Prefix(token, "/H") || Prefix(token, "/?")) {
        options.ShowHelp = 1;
    } else if (Prefix(token, "/NOSILENTREBOOT")) {
        options.NoSilentReboot = 1;
    } else if (Prefix(token, "/NOCANCEL")) {
        options.NoCancel = 1;
    } else if (Whole(token, "/DETECT")) {
        options.DetectOnly = 1;
    } else if (Whole(token, "/QUARANTINE")) {
        options.Quarantine = 1;
    } else if (Prefix(token, "/QUARANTINE=")) {
        options.Quarantine = 1;
        options.QuarantineFolder = Unquoted(token + 12);
    } else if (Prefix(token, "/RESTORE=")) {
        options.RestoreId = Unquoted(token + 9);
        options.HasRestore = 1;
    }
}

}  // namespace

void ParseCommandLine(char* commandLine, RunOptions& options, const ThreatDefinition& definition) {
    for (char* c = commandLine; *c != '\0'; ++c) *c = Upper(*c);
    ReadCommandLineAsWritten(commandLine, options, definition);
}

std::string QuarantineFolderOf(const RunOptions& options) {
    if (!options.QuarantineFolder.empty()) return options.QuarantineFolder;
    const std::string& log = options.LogFileName;
    size_t separator = log.find_last_of("\\/:");
    return (separator == std::string::npos ? std::string() : log.substr(0, separator + 1)) + "Quarantine";
}

void ReadCommandLineAsWritten(char* commandLine, RunOptions& options, const ThreatDefinition& definition) {
    options.ExcludePaths.clear();

    // The program name ends at its closing quote, or at the first blank.
    char* cursor = commandLine;
    if (*cursor == '"') {
        cursor = std::strchr(cursor + 1, '"');
    } else {
        cursor = std::strchr(cursor, ' ');
    }
    if (cursor == nullptr) return;
    ++cursor;

    // Positions are held in full-size integers, so lines of any length are read whole.
    for (;;) {
        while (*cursor == ' ') ++cursor;
        char* token = cursor;
        int quotes = 0;
        while (*cursor != '\0' && !(*cursor == ' ' && quotes != 1)) {
            if (*cursor == '"' && quotes < 2) ++quotes;
            ++cursor;
        }
        char ending = *cursor;
        *cursor = '\0';
        ApplySwitch(token, options, definition);
        if (ending == '\0') return;
        ++cursor;
    }
}

void ReadProcessCommandLine(RunOptions& options, const ThreatDefinition& definition) {
    const char* commandLine = GetCommandLineA();
    std::string copy(commandLine ? commandLine : "");
    ParseCommandLine(copy.data(), options, definition);
}

void ExpandPathVariables(std::string& path) {
    if (path.empty()) return;
    char expanded[MAX_PATH] = {};
    DWORD needed = ExpandEnvironmentStringsA(path.c_str(), expanded, sizeof expanded);
    if (needed != 0 && needed <= sizeof expanded) path = expanded;
}
