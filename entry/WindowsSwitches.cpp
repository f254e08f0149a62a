#include "entry/WindowsSwitches.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "app/RunOptions.h"
#include "definition/ThreatDefinition.h"
#include "files/WalkReach.h"

namespace {

std::string UpperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

ArgumentLine WindowsCommandLineOf(const std::vector<std::string>& switches) {
    ArgumentLine made = CommandLineOfArguments("mendrix", switches);
    if (!made.error.empty()) return made;
    RunOptions options = DefaultRunOptions(Threat());
    std::string line = made.line;
    ReadCommandLineAsWritten(line.data(), options, Threat());
    if (options.HasRestore && options.RestoreId.empty()) {
        made.error = "/RESTORE= names no kept file: give an id of the quarantine (the name of one of its .txt "
                     "files) or ALL";
        return made;
    }
    for (const std::string& given : switches) {
        if (UpperCased(given) != "/REPORT=" && UpperCased(given) != "/REPORT=\"\"") continue;
        made.error = "/REPORT= names no file: give the file for the report, as in /REPORT=report.json, or leave "
                     "/REPORT= out";
        return made;
    }
    if (options.LogFileName.empty())
        std::cerr << "mendrix: /LOG= names no file, so this run keeps no log; leave /LOG= out for "
                  << Threat().DefaultLogFileName << " in the current folder.\n";
    return made;
}

void TellOfExcludedDrives() {
    if (!ExclusionsLeftNoDrive()) return;
    std::cerr << "mendrix: no drive was scanned: /EXCLUDE= left out every drive, so only the places where "
              << Threat().ThreatDisplayName
              << " is known to put its files were checked; a \"not found\" says nothing of the rest of the drives.\n";
}
