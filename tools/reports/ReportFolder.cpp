#include "reports/ReportFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace reports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A report is a few levels deep; a document nested deeper is refused before it is parsed.
constexpr int kMaxDepth = 16;

// Those of a removal run, "found" of a run that only looked (/DETECT), and "incomplete" of either
// when parts of the computer were not read or changes were not saved.
const std::set<std::string> kOutcomes = {"clean", "removed", "removed, restart needed", "partly removed",
                                         "found", "refused", "incomplete"};

const char* const kCounters[] = {
    "scannedFiles",        "deletedFiles",      "repairedFiles",       "undeletableFiles", "pendingDeletions",
    "deletedDirectories",  "terminatedProcesses", "terminatedThreads", "fixedRegistryEntries",
    "stoppedServices",     "removedServices",   "removedGroupMembers", "disabledAccounts", "sharesFound",
    "sharesSecured"};

bool NestedTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

bool IsCount(const json& value) {
    return value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= 0x7FFFFFFF;
}

std::string CheckFields(const json& document) {
    if (!document.is_object()) return "the document is not a JSON object";
    auto format = document.find("format");
    if (format == document.end() || *format != "mendrix-report-1") return "\"format\" is not \"mendrix-report-1\"";
    auto machine = document.find("machine");
    if (machine == document.end() || !machine->is_object() || !machine->contains("name") ||
        !(*machine)["name"].is_string())
        return "\"machine\" has no \"name\" text";
    auto outcome = document.find("outcome");
    if (outcome == document.end() || !outcome->is_string() || kOutcomes.count(outcome->get<std::string>()) == 0)
        return "\"outcome\" is not one of the known outcomes";
    auto restart = document.find("restartNeeded");
    if (restart == document.end() || !restart->is_boolean()) return "\"restartNeeded\" is not true or false";
    auto counters = document.find("counters");
    if (counters == document.end() || !counters->is_object()) return "\"counters\" is missing";
    for (const char* name : kCounters) {
        auto counter = counters->find(name);
        if (counter == counters->end() || !IsCount(*counter))
            return std::string("counter \"") + name + "\" is not a count";
    }
    auto actions = document.find("actions");
    if (actions == document.end() || !actions->is_array()) return "\"actions\" is not a list";
    return "";
}

// Opens the file itself, never through a link, and without waiting on a pipe or device that was
// put in its place; only a regular file of a report's size is read.
std::string ReadWhole(const fs::path& file, std::string& reason) {
    int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        reason = errno == ELOOP ? "not a regular file" : "cannot be opened";
        return "";
    }
    struct stat status {};
    std::string text;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "not a regular file";
    } else if (static_cast<std::uintmax_t>(status.st_size) > kMaxReportBytes) {
        reason = "larger than any report";
    } else {
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                reason = "cannot be read";
                break;
            }
            if (got == 0) break;
            text.append(buffer, static_cast<size_t>(got));
            if (text.size() > kMaxReportBytes) {
                reason = "larger than any report";
                break;
            }
        }
    }
    ::close(descriptor);
    return text;
}

// The length of the character that starts at `at` when it is one a terminal prints: a well-formed
// UTF-8 sequence (no overlong form, no surrogate, nothing past U+10FFFF) that is not a C0 or C1
// control or DEL. 0 for anything else, a byte of no character included: a terminal may take a
// lone 0x9B for the start of a control sequence.
size_t PrintableCharacterLength(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    size_t length = 0;
    char32_t least = 0;  // below it, the sequence is too long for its character, or a C1 control
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0xA0;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    char32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code >= least && code <= 0x10FFFF && !surrogate ? length : 0;
}

std::string MachineName(const AcceptedReport& report) { return report.document["machine"]["name"]; }

long long Count(const json& document, const char* name) { return document["counters"][name].get<long long>(); }

std::string Cell(const std::string& text, size_t width) {
    std::string shown = Printable(text);
    // Cut by characters, never inside one: UTF-8 continuation bytes do not count.
    size_t characters = 0;
    size_t end = 0;
    for (; end < shown.size(); ++end) {
        if ((static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) continue;
        if (characters == width) break;
        ++characters;
    }
    shown.resize(end);
    shown.append(width - characters, ' ');
    return shown;
}

std::string Number(long long value, size_t width) {
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const size_t length = PrintableCharacterLength(text, i);
        if (length != 0) {
            shown.append(text, i, length);
            i += length;
            continue;
        }
        // A C1 control written as a character is shown by its code, which is its second byte.
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c1) ++i;
        char escape[8];
        std::snprintf(escape, sizeof escape, "<%02X>", static_cast<unsigned char>(text[i]));
        shown += escape;
        ++i;
    }
    return shown;
}

std::string CheckReportText(const std::string& text, json& document) {
    if (NestedTooDeep(text)) return "nested deeper than any report";
    document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return "not a JSON document";
    return CheckFields(document);
}

ReportFolder ReadReportFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) throw std::runtime_error(folder.string() + ": cannot be listed: " + error.message());
    std::vector<fs::directory_entry> files;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) throw std::runtime_error(folder.string() + ": cannot be listed: " + error.message());
        std::string extension = entries->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".json") files.push_back(*entries);
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });

    ReportFolder result;
    for (const fs::directory_entry& entry : files) {
        const std::string name = entry.path().filename().string();
        // A link could lead anywhere on the collecting computer; a folder is no report.
        fs::file_status status = entry.symlink_status(error);
        if (error || !fs::is_regular_file(status)) {
            result.rejected.push_back({name, "not a regular file"});
            continue;
        }
        std::string reason;
        std::string text = ReadWhole(entry.path(), reason);
        json document;
        if (reason.empty()) reason = CheckReportText(text, document);
        if (reason.empty()) {
            result.accepted.push_back({name, std::move(document)});
        } else {
            result.rejected.push_back({name, reason});
        }
    }
    std::stable_sort(result.accepted.begin(), result.accepted.end(),
                     [](const auto& a, const auto& b) { return MachineName(a) < MachineName(b); });
    return result;
}

namespace {

// The outcome as the table shows it: a run that walked no drive (/NOFILESCAN, or exclusions that
// left out every drive) checked only the threat's known places, and its "clean" must not read
// like one of a scanned computer. Reports written before the walk was recorded say nothing of it.
std::string ShownOutcome(const json& document) {
    std::string outcome = document["outcome"].get<std::string>();
    auto fileScan = document.find("fileScan");
    if (fileScan != document.end() && fileScan->is_string() && *fileScan != "drives") outcome += " (no walk)";
    return outcome;
}

}  // namespace

std::string ReportTable(const ReportFolder& folder) {
    std::ostringstream table;
    table << Cell("MACHINE", 16) << Cell("OUTCOME", 24) << "PROCESSES  FILES  PENDING  FAILED  REGISTRY  RESTART\n";
    long long restarts = 0;
    std::map<std::string, int> outcomes;
    for (const AcceptedReport& report : folder.accepted) {
        const json& document = report.document;
        const bool restart = document["restartNeeded"].get<bool>();
        restarts += restart ? 1 : 0;
        const std::string outcome = ShownOutcome(document);
        ++outcomes[outcome];
        table << Cell(MachineName(report), 15) << ' ' << Cell(outcome, 23) << ' '
              << Number(Count(document, "terminatedProcesses") + Count(document, "terminatedThreads"), 9)
              << Number(Count(document, "deletedFiles"), 7) << Number(Count(document, "pendingDeletions"), 9)
              << Number(Count(document, "undeletableFiles"), 8) << Number(Count(document, "fixedRegistryEntries"), 10)
              << "  " << (restart ? "yes" : "no") << '\n';
    }
    table << '\n' << folder.accepted.size() << " report(s)";
    const char* separator = ": ";
    for (const auto& [outcome, count] : outcomes) {
        table << separator << count << ' ' << outcome;
        separator = "; ";
    }
    table << ". " << restarts << " machine(s) need a restart.";
    if (!folder.rejected.empty()) table << ' ' << folder.rejected.size() << " file(s) rejected.";
    table << '\n';
    return table.str();
}

json MergedReports(const ReportFolder& folder) {
    json merged = json::object();
    merged["format"] = "mendrix-reports-1";
    merged["reports"] = json::array();
    for (const AcceptedReport& report : folder.accepted)
        merged["reports"].push_back({{"file", report.file}, {"report", report.document}});
    merged["rejected"] = json::array();
    for (const RejectedReport& rejected : folder.rejected)
        merged["rejected"].push_back({{"file", rejected.file}, {"reason", rejected.reason}});
    return merged;
}

}  // namespace reports
