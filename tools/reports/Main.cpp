// mendrix-reports: the table of the run reports that many machines wrote into one folder.
#include <iostream>
#include <stdexcept>
#include <string>

#include "reports/ReportFolder.h"

namespace {

const char kUsage[] =
    "usage: mendrix-reports [--json] DIR\n"
    "\n"
    "Reads every run report (*.json, written by Mendrix with /REPORT=) in the folder DIR and prints\n"
    "one line per machine: its outcome, the threat processes and threads terminated, the threat files\n"
    "deleted, left for the next start and not deleted, the registry entries fixed, and whether it needs\n"
    "a restart. With --json it prints one JSON document holding every report instead. A file that is\n"
    "not a report is named on standard error and left out; the exit code is then 1.\n";

}  // namespace

int main(int argc, char** argv) {
    bool asJson = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (argument == "--json") {
            asJson = true;
        } else if (folder.empty() && !argument.empty()) {
            folder = argument;
        } else {
            std::cerr << "mendrix-reports: unexpected argument \"" << reports::Printable(argument) << "\"\n\n"
                      << kUsage;
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << "mendrix-reports: no folder given.\n\n" << kUsage;
        return 2;
    }
    reports::ReportFolder read;
    try {
        read = reports::ReadReportFolder(folder);
    } catch (const std::exception& error) {
        std::cerr << "mendrix-reports: " << reports::Printable(error.what())
                  << "\nCheck that the folder exists and can be read.\n";
        return 2;
    }
    for (const reports::RejectedReport& rejected : read.rejected)
        std::cerr << "mendrix-reports: " << reports::Printable(folder + "/" + rejected.file)
                  << ": not used, " << rejected.reason << ".\n";
    if (asJson) {
        // ASCII only: names from the machines cannot carry terminal controls or invalid text.
        std::cout << reports::MergedReports(read).dump(2, ' ', true, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        std::cout << reports::ReportTable(read);
    }
    return read.rejected.empty() ? 0 : 1;
}
