// The drive walk: every fixed drive (and mapped network drive when asked), depth first, each file
// handed to ProcessScannedFile. One path buffer serves the whole walk: a name is appended to go
// down and the text is cut back at the old end to come up. The walk keeps its levels on a list
// of its own instead of the call stack, so that the deepest tree the path length allows (about
// 16000 levels) needs no more stack than a flat one.
#include <string>
#include <vector>

#include "app/Log.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "app/ReportLines.h"
#include "definition/ThreatDefinition.h"
#include "files/FileText.h"
#include "files/PathForm.h"
#include "files/Quarantine.h"
#include "files/UnreadableEntry.h"
#include "files/WalkReach.h"
#include "platform/Platform.h"
#include "protection/ResidentProtection.h"

namespace {

// The path buffer: 32768 UTF-16 characters on the NT family, 261 bytes on Windows 9x.
constexpr SIZE_T kWidePathBufferBytes = 0x10000;
constexpr SIZE_T kAnsiPathBufferBytes = 261;

const char kTooLong[] = ": (WARNING: not scanned, path too long)";

// One folder being read: its enumeration and the length of its path.
struct WalkLevel {
    HANDLE find;
    size_t length;
};

// One path of /EXCLUDE=: as the walk compares it, and as the switch gave it, for the log.
template <typename Char>
struct Exclusion {
    std::basic_string<Char> path;
    std::string given;
};

template <typename Char>
using Exclusions = std::vector<Exclusion<Char>>;

// The paths of /EXCLUDE=. The quarantine's folder is walked like any other: only its own entries
// are left out (IsQuarantineEntry), so that a copy of the threat placed there is found.
std::vector<std::string> ExcludedPaths(const RunOptions& options) {
    return options.HasExcludes ? options.ExcludePaths : std::vector<std::string>();
}

Exclusions<char> ExclusionsOf(const RunOptions& options, char*) {
    Exclusions<char> exclusions;
    for (const std::string& path : ExcludedPaths(options)) exclusions.push_back({path, path});
    return exclusions;
}

Exclusions<WCHAR> ExclusionsOf(const RunOptions& options, WCHAR*) {
    Exclusions<WCHAR> widened;
    for (const std::string& path : ExcludedPaths(options)) {
        std::basic_string<WCHAR> wide(path.size(), 0);
        int length = path.empty() ? 0
                                  : MultiByteToWideChar(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()),
                                                        wide.data(), static_cast<int>(wide.size()));
        wide.resize(static_cast<size_t>(length));
        widened.push_back({std::move(wide), path});
    }
    return widened;
}

// The path as the user writes it: without the long-path prefix on the NT family.
template <typename Char>
const Char* UserForm(const Char* path) {
    return sizeof(Char) != 1 && HasLongPathPrefix(path) ? path + kLongPathPrefixLength : path;
}

// The first exclusion that the folder's path begins with; none when the walk reads it.
template <typename Char>
const Exclusion<Char>* ExclusionOf(const Char* path, size_t length, const Exclusions<Char>& exclusions) {
    const Char* shown = UserForm(path);
    size_t shownLength = length - static_cast<size_t>(shown - path);
    for (const auto& exclusion : exclusions)
        if (StartsWithNoCase(shown, shownLength, exclusion.path.c_str(), exclusion.path.size())) return &exclusion;
    return nullptr;
}

// Exclusions match by the beginning of a path, so /EXCLUDE=C:\W leaves out C:\WINDOWS too: the
// log names each folder left out and the value that left it out.
template <typename Char>
void LogExcludedFolder(const Char* path, const Exclusion<Char>& exclusion) {
    char shown[kMessageBufferSize];
    DisplayPathOf(path, shown, sizeof shown);
    FormatMessageLine("%s: (not scanned, excluded by /EXCLUDE=%s)", shown, exclusion.given.c_str());
    WriteLogLine();
}

int ResultUnlessCancelled() { return CancelRequested ? 0 : 1; }

void LogTooLongFolder(const char* folder) {
    FormatMessageLine("%s%s", folder, kTooLong);
    WriteLogLine();
}

template <typename Char>
void LogTooLongEntry(const Char* folder, const Char* name) {
    char shownFolder[kMessageBufferSize];
    char shownName[kMessageBufferSize];
    DisplayPathOf(folder, shownFolder, sizeof shownFolder);
    DisplayPathOf(name, shownName, sizeof shownName);
    FormatMessageLine("%s\\%s%s", shownFolder, shownName, kTooLong);
    WriteLogLine();
}

// Steps into the folder whose path the buffer holds: checks it, then opens its enumeration
// with the first entry in `found` and a new level on `levels`. Returns -1 when it did so,
// otherwise the folder's result.
template <typename Char>
int EnterFolder(Char* path, typename FileApi<Char>::FindData& found, std::vector<WalkLevel>& levels,
                const Exclusions<Char>& exclusions) {
    FileApi<Char>& api = FileText<Char>::Api();
    if (CheckPathForm(path) != 0 || CancelRequested) return 0;
    size_t length = api.StringLength(path);
    if (const Exclusion<Char>* exclusion = ExclusionOf(path, length, exclusions)) {
        LogExcludedFolder(path, *exclusion);
        return 1;
    }
    if (length + 4 > static_cast<size_t>(MaxPathLength)) {
        char shown[kMessageBufferSize];
        DisplayPathOf(path, shown, sizeof shown);
        LogTooLongFolder(shown);
        return ResultUnlessCancelled();
    }
    api.StringAppend(path, FileText<Char>::AllEntries);
    HANDLE find = api.FindFirstFile(path, &found);
    path[length] = 0;
    if (find == INVALID_HANDLE_VALUE) {
        LogUnopenedEntry(path, GetLastError());
        return ResultUnlessCancelled();
    }
    levels.push_back(WalkLevel{find, length});
    return -1;
}

}  // namespace

template <typename Char>
int CRemovalDlg::ScanDirectory(Char* path) {
    FileApi<Char>& api = FileText<Char>::Api();
    typename FileApi<Char>::FindData found;
    std::vector<WalkLevel> levels;
    Exclusions<Char> exclusions = ExclusionsOf(Options(), static_cast<Char*>(nullptr));
    int entered = EnterFolder(path, found, levels, exclusions);
    if (entered >= 0) return entered;
    for (;;) {
        // One entry of the innermost folder.
        WalkLevel& level = levels.back();
        path[level.length] = 0;
        bool descended = false;
        size_t nameLength = api.StringLength(found.cFileName);
        if (level.length + nameLength + 1 > static_cast<size_t>(MaxPathLength)) {
            // The folder's other entries are left unread.
            LogTooLongEntry<Char>(path, found.cFileName);
            api.FindClose(level.find);
            levels.pop_back();
            if (levels.empty()) return ResultUnlessCancelled();
        } else {
            api.Format(path + level.length, FileText<Char>::SeparatorAndName, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (api.StringCompare(found.cFileName, FileText<Char>::Dot) != 0 &&
                    api.StringCompare(found.cFileName, FileText<Char>::DotDot) != 0)
                    descended = EnterFolder(path, found, levels, exclusions) < 0;
            } else if (!IsQuarantineEntry(path)) {
                ProcessScannedFile(path, found.dwFileAttributes);
            }
        }
        if (descended) continue;
        // After the entry: one waiting message, then the next entry, climbing out of every
        // folder that has none left.
        for (;;) {
            PumpOneMessage();
            WalkLevel& current = levels.back();
            if (!CancelRequested && api.FindNextFile(current.find, &found)) break;
            const DWORD listingError = CancelRequested ? ERROR_NO_MORE_FILES : GetLastError();
            api.FindClose(current.find);
            path[current.length] = 0;
            // A listing that broke off leaves the folder's other entries unread.
            if (listingError != ERROR_NO_MORE_FILES) LogUnopenedEntry(path, listingError);
            levels.pop_back();
            if (levels.empty()) return ResultUnlessCancelled();
        }
    }
}

template <typename Char>
int CRemovalDlg::ScanDrives(Char* path) {
    FileApi<Char>& api = FileText<Char>::Api();
    const Exclusions<Char> exclusions = ExclusionsOf(Options(), static_cast<Char*>(nullptr));
    // Walks the drive whose path the buffer holds, noting whether an exclusion leaves it out whole.
    auto walkDrive = [&] {
        ++(ExclusionOf(path, api.StringLength(path), exclusions) ? DriveWalkReach.excludedDrives
                                                                  : DriveWalkReach.readDrives);
        return ScanDirectory(path);
    };
    const char* root = Threat().ScanRoot;
    if (root != nullptr && std::char_traits<char>::length(root) <= static_cast<size_t>(MaxPathLength)) {
        if constexpr (sizeof(Char) == 1) {
            api.Format(path, "%s", root);
        } else {
            api.Format(path, FileText<Char>::LongPathPrefix);
            int length = MultiByteToWideChar(CP_ACP, 0, root, -1, path + kLongPathPrefixLength,
                                             MaxPathLength + 1 - static_cast<int>(kLongPathPrefixLength));
            if (length == 0) path[kLongPathPrefixLength] = 0;
        }
        return walkDrive();
    }
    DWORD size = GetLogicalDriveStringsA(0, nullptr);
    if (size == 0) return 1;
    std::vector<char> drives(size + 1, '\0');
    if (GetLogicalDriveStringsA(size, drives.data()) == 0) return 1;
    int result = 1;
    for (char* drive = drives.data(); !CancelRequested; drive += std::char_traits<char>::length(drive) + 1) {
        if (drive[0] == '\0' || drive[1] != ':') break;
        UINT type = GetDriveTypeA(drive);
        if (type != DRIVE_FIXED && !(type == DRIVE_REMOTE && Options().ScanMappedDrives == 1)) continue;
        char letter[3] = {drive[0], ':', '\0'};
        if constexpr (sizeof(Char) == 1) {
            api.Format(path, "%s", letter);
        } else {
            api.Format(path, WSTR("%s%S"), FileText<Char>::LongPathPrefix, letter);
        }
        result &= walkDrive();
    }
    return result;
}

int CRemovalDlg::ScanAllDrives() {
    DriveWalkReach = WalkReach{true};
    SIZE_T bytes = PlatformFlags.IsNT ? kWidePathBufferBytes : kAnsiPathBufferBytes;
    void* buffer = VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    if (buffer == nullptr) {
        FormatMessageLine("%s", "\r\nAllocating memory fails. No files were scanned by the tool...");
        WriteLogLine();
        return 1;
    }
    LoadResidentProtection();
    PauseResidentProtection();
    int result = PlatformFlags.IsNT ? ScanDrives(static_cast<WCHAR*>(buffer)) : ScanDrives(static_cast<char*>(buffer));
    ResumeResidentProtection();
    UnloadResidentProtection();
    VirtualFree(buffer, 0, MEM_RELEASE);
    if (ExclusionsLeftNoDrive())
        Report("No drive was scanned: /EXCLUDE= left out every drive, so only the places where %s is known to put "
               "its files are checked.",
               Threat().ThreatDisplayName);
    return result;
}

template int CRemovalDlg::ScanDirectory<char>(char* path);
template int CRemovalDlg::ScanDirectory<WCHAR>(WCHAR* path);
