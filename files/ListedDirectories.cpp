// The folders the threat creates, removed at the places the definition names: after the scan, in
// the post-scan operations, and around each threat file found.
#include <string>

#include "app/ActionLog.h"
#include "app/Log.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/DefinitionPath.h"
#include "files/DirectoryRemoval.h"
#include "files/FileText.h"
#include "files/PathForm.h"
#include "platform/Platform.h"

namespace {

// The longest path of the NT family, long-path prefix included.
constexpr size_t kLongestWidePath = 32767;

template <typename Char>
using Text = std::basic_string<Char>;

// Whether the listed folder holds the filter folder or is it. The listed path must end at a
// name's end in the filter: "C:\A" holds "C:\A\B" but not "C:\AB".
template <typename Char>
bool HoldsFolder(const Text<Char>& listed, const Char* filter) {
    size_t filterLength = FileText<Char>::Api().StringLength(filter);
    if (listed.empty() || !StartsWithNoCase(filter, filterLength, listed.c_str(), listed.size())) return false;
    return filterLength == listed.size() || listed.back() == '\\' || filter[listed.size()] == '\\';
}

template <typename Char>
void LogFolderOutcome(const Char* path, int outcome) {
    static const char* const kOutcomes[] = {": (WARNING: not deleted)", ": (deleted)",
                                            ": (will be deleted on next reboot)"};
    char shown[kMessageBufferSize];
    DisplayPathOf(path, shown, sizeof shown);
    FormatMessageLine("directory %s%s", shown, kOutcomes[outcome == -1 ? 2 : outcome]);
    const ActionResult result =
        outcome == 1 ? ActionResult::Done : (outcome == -1 ? ActionResult::Scheduled : ActionResult::Failed);
    LogAction({ActionKind::Directory, shown}, result);
    if (outcome == 1) ++RemovalCounters.DeletedDirectories;
}

}  // namespace

template <typename Char>
int CRemovalDlg::RemoveListedDirectories(const DirectoryRow* table, const Char* filter) {
    FileApi<Char>& api = FileText<Char>::Api();
    for (const DirectoryRow* row = table; row != nullptr && row->Path != nullptr; ++row) {
        std::string expanded;
        Text<Char> listed;
        if (!ExpandDefinitionPath(row->Path, expanded) || !ToPlatformText(expanded, listed)) continue;
        if (filter != nullptr && !HoldsFolder(listed, filter)) continue;
        Text<Char> folder = filter != nullptr ? Text<Char>(filter) : listed;
        if constexpr (sizeof(Char) != 1) {
            if (folder.size() + kLongPathPrefixLength > kLongestWidePath) continue;
            folder.insert(0, FileText<Char>::LongPathPrefix);
        }
        typename FileApi<Char>::FindData found;
        HANDLE find = api.FindFirstFile(folder.c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) continue;
        api.FindClose(find);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        LogFolderOutcome(folder.c_str(), RemoveDirectoryTree(folder.c_str(), static_cast<int>(row->Flag)));
    }
    return 0;
}

int CRemovalDlg::RemoveListedDirectories(const DirectoryRow* table) {
    if (PlatformFlags.IsNT) return RemoveListedDirectories<WCHAR>(table, nullptr);
    return RemoveListedDirectories<char>(table, nullptr);
}

template int CRemovalDlg::RemoveListedDirectories<char>(const DirectoryRow* table, const char* filter);
template int CRemovalDlg::RemoveListedDirectories<WCHAR>(const DirectoryRow* table, const WCHAR* filter);
