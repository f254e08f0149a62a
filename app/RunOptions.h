// The switches of the command line, with their defaults from the threat definition.
#pragma once

#include <string>
#include <vector>

#include "definition/ThreatDefinition.h"

struct RunOptions {
    int Silent = 0;
    std::string LogFileName;
    std::string ReportFileName;  // empty: no report
    int StartImmediately = 0;
    int ShowHelp = 0;
    int FixShares = 0;
    int FixRegistry = 1;
    int DelAdmin = 0;
    int ScanMappedDrives = 0;
    int NoFileScan = 0;
    int NoVulnCheck = 0;
    std::vector<std::string> ExcludePaths;
    int HasExcludes = 0;
    std::string ReadWritePassword;
    std::string ReadOnlyPassword;
    int NoSilentReboot = 0;
    int NoCancel = 0;
    // Switches of our own, for administrators of many machines.
    int DetectOnly = 0;           // /DETECT: find and log, change nothing
    int Quarantine = 0;           // /QUARANTINE[=<folder>]: keep each threat file before deleting it
    std::string QuarantineFolder; // empty: a "Quarantine" folder beside the log
    std::string RestoreId;        // /RESTORE=<id>|ALL: put quarantined files back instead of a removal
    int HasRestore = 0;           // /RESTORE= was given, also with an empty id, which restores nothing
};

// The options before any switch is read.
RunOptions DefaultRunOptions(const ThreatDefinition& definition);

// Reads the switches of a Windows command line (the program name first) into `options`. The line
// is upper-cased in place and cut into tokens in place, so values such as /LOG= reach the run in
// upper case. Tokens that match no switch are ignored.
void ParseCommandLine(char* commandLine, RunOptions& options, const ThreatDefinition& definition);

// ParseCommandLine over this process's own command line.
void ReadProcessCommandLine(RunOptions& options, const ThreatDefinition& definition);

// Expands %TEMP% and the other variables of a path given on the command line. A path that does
// not fit once expanded is used as written rather than cut; creating it then fails like any other
// bad path, and the run goes on without that file.
void ExpandPathVariables(std::string& path);

// The same without the upper-casing: the values as the user wrote them, for a program that must
// know the letter case of a path that the run will name in upper case.
void ReadCommandLineAsWritten(char* commandLine, RunOptions& options, const ThreatDefinition& definition);

// The folder of the quarantine: /QUARANTINE='s, or "Quarantine" beside the log.
std::string QuarantineFolderOf(const RunOptions& options);
