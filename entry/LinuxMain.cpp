// The Linux program: runs the removal against a machine image, a directory that stands for a
// Windows computer (or a mounted Windows system drive).
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/Log.h"
#include "app/RemovalApp.h"
#include "app/RunReport.h"
#include "entry/HiveLogNotice.h"
#include "entry/OfflineRun.h"
#include "entry/ShortfallMessages.h"
#include "entry/WindowsSwitches.h"
#include "resources/version.h"
#include "tools/arguments/ProgramArguments.h"
#include "win32/image.h"

namespace {

const char kProgram[] = "mendrix";

const char kUsage[] =
    "usage: mendrix --machine FOLDER [--drive LETTER=FOLDER]... [--windows NAME] [SWITCHES...]\n"
    "       mendrix --help | --version\n"
    "\n"
    "Removes the Tolvane worm from the Windows computer that FOLDER stands for: a machine image, or a\n"
    "Windows system drive mounted at FOLDER (a folder that holds Windows/System32/config/SYSTEM).\n"
    "The SWITCHES are those of Mendrix.exe on Windows (/S or /SILENT, /LOG=<path>, /REPORT=<path>,\n"
    "/NOFILESCAN, /MAPPED, /EXCLUDE=<path>, /NOSILENTREBOOT, /DETECT, /QUARANTINE, ...; /HELP lists\n"
    "them), read as the Windows command line would be, each argument one switch.\n"
    "\n"
    "A mounted drive is cleaned offline: its letter comes from its registry, --drive adds a further\n"
    "drive of the same computer, and the log, the report and the quarantine go to this host (by\n"
    "default the current directory; /LOG=/path/run.log names a host file, /LOG=C:\\run.log one on\n"
    "the drive). A drive mounted read-only allows /DETECT only. A folder that holds both machine.json\n"
    "and a Windows is refused: a machine image keeps its drives in folders of their own.\n"
    "\n"
    "Options:\n"
    "  --machine FOLDER         the machine image or the mounted Windows system drive\n"
    "  --drive LETTER=FOLDER    a further drive of the mounted computer, as in --drive D=/mnt/data\n"
    "                           (repeatable)\n"
    "  --windows NAME           the folder at the drive's root of the Windows to clean, as in\n"
    "                           --windows WINNT, where the drive holds more than one\n"
    "  --help                   show this help and exit\n"
    "  --version                show the version and exit\n"
    "\n"
    "Exit codes:\n"
    "  0  the run covered everything (under /DETECT: the threat was not found; under /RESTORE=: every file\n"
    "     went back)\n"
    "  1  under /DETECT: the threat was found\n"
    "  2  a usage error, a FOLDER that cannot be used, a removal refused on a drive mounted read-only, or a\n"
    "     run that could not finish: parts of the drives could not be read, a user's registry could not be\n"
    "     loaded, or under /DETECT or /RESTORE= the run was stopped\n"
    "  3  the changes of the run were not all saved (a registry hive could not be written, or was left\n"
    "     unwritten because its transaction log holds changes that Windows has not put into it yet)\n";

// Options of mendrix itself; every other argument belongs to the Windows command line.
const arguments::OptionRule kOptions[] = {
    {"--machine", "a folder, the machine image or the mounted Windows system drive"},
    {"--drive", "a letter and a folder, as in D=/mnt/data", true},
    {"--windows", "the folder of the Windows to clean, as in WINNT"},
};

win32::ModuleVersionResource ProgramVersion() {
    return {{{0x0409, 0x04B0}},
            {{"040904b0\\ProductName", MENDRIX_PRODUCT_NAME},
             {"040904b0\\ProductVersion", MENDRIX_VERSION_TEXT},
             {"040904b0\\FileVersion", MENDRIX_VERSION_TEXT},
             {"040904b0\\LegalCopyright", MENDRIX_LEGAL_COPYRIGHT},
             {"040904b0\\CompanyName", MENDRIX_COMPANY_NAME},
             {"040904b0\\FileDescription", MENDRIX_FILE_DESCRIPTION},
             {"040904b0\\OriginalFilename", MENDRIX_ORIGINAL_FILENAME}}};
}

// "D=/mnt/d": a further drive's letter and folder.
bool ReadFurtherDrive(const char* text, std::vector<win32::FurtherDrive>& drives) {
    if (text[0] == '\0' || text[1] != '=' || text[2] == '\0') return false;
    drives.push_back({text[0], text + 2});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    arguments::ParsedArguments parsed = arguments::ParseArguments(argc, argv, kOptions);
    if (std::optional<int> exitCode = arguments::EndEarly(parsed, kProgram, kUsage)) return *exitCode;
    std::string machine = parsed.ValueOf("--machine");
    if (machine.empty()) return arguments::UsageError(kProgram, "no machine image given: name it with --machine FOLDER");
    std::vector<win32::FurtherDrive> furtherDrives;
    for (const arguments::GivenOption& option : parsed.options) {
        if (option.name == "--drive" && !ReadFurtherDrive(option.value.c_str(), furtherDrives))
            return arguments::UsageError(kProgram, "--drive takes a letter and a folder, as in --drive D=/mnt/data");
    }
    // What is not an option of ours is the Windows command line, one switch per argument.
    const ArgumentLine windowsLine = WindowsCommandLineOf(parsed.operands);
    if (!windowsLine.error.empty()) return arguments::UsageError(kProgram, windowsLine.error);
    const std::string& commandLine = windowsLine.line;
    std::optional<std::string> windows;
    if (parsed.Has("--windows")) windows = parsed.ValueOf("--windows");
    if (windows && windows->empty())
        return arguments::UsageError(kProgram, "--windows takes the name of a folder at the drive's root, as in --windows WINNT");
    if (std::string error = win32::OpenMachineImage(machine, furtherDrives, windows); !error.empty()) {
        std::cerr << "mendrix: nothing was done: " << error << (error.ends_with('.') ? "\n" : ".\n");
        return 2;
    }
    std::cout << "mendrix: working on " << win32::MachineDescription() << "\n";
    for (const std::string& note : win32::MachineNotes()) std::cout << "mendrix: " << note << "\n";
    const bool offline = win32::MachineIsMountedDrive();
    if (offline) {
        if (std::optional<int> refused = PrepareOfflineRun(commandLine)) {
            win32::CloseMachineImage();
            return *refused;
        }
    }
    win32::SetCommandLine(commandLine);
    win32::SetModuleVersionResource(ProgramVersion());

    // A program that ends before its run (the licence declined, or nobody there to answer it) says why too.
    win32::SetProcessExitFilter([](int code) { return code != 0 ? code : TellOfShortfalls(); });
    CRemovalApp removalApp;
    int exitCode = RunApplication();
    TellOfExcludedDrives();
    if (!CreatedLogFileName().empty()) {
        std::string log = win32::HostPathOf(CreatedLogFileName()).string();
        if (LogWriteFailed()) {
            std::cerr << "mendrix: the log " << log
                      << " could not be written whole and is missing lines; check that its drive has room and "
                         "can be written.\n";
        } else {
            std::cout << "mendrix: the log was written to " << log << "\n";
        }
    }
    if (offline) TellOfOfflineLogFailure();
    if (const std::string& report = AttemptedReportFileName(); !report.empty()) {
        if (ReportWriteError() == 0) {
            std::cout << "mendrix: the report was written to " << win32::HostPathOf(report).string() << "\n";
        } else if (offline) {
            TellOfOfflineReportFailure(report, ReportWriteError());
        } else {
            std::cerr << "mendrix: the report " << report << " could not be written (Windows error "
                      << ReportWriteError() << "); check that its folder exists in the machine and can be written.\n";
        }
    }
    // Without switches of ours a run ends with 0 on Windows; here the exit code says what it could not do.
    if (const int shortfall = TellOfShortfalls(); exitCode == 0) exitCode = shortfall;
    exitCode = TellOfHivesLeftToTheirLogs(commandLine, exitCode);
    if (std::string failure = win32::CloseMachineImage(); !failure.empty()) {
        std::cerr << "mendrix: the changes of this run were not all saved:\n"
                  << failure << "\nCheck that the image's files can be written and run mendrix again.\n";
        return exitCode != 0 ? exitCode : 3;
    }
    return exitCode;
}
