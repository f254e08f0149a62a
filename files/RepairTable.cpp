// The definition's repair records offered to each scanned file before its signature test: every
// occurrence of a record's piece is cut out, one pass at a time.
#include <string>

#include "app/ActionLog.h"
#include "app/Log.h"
#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/DefinitionPath.h"
#include "files/FileDeletion.h"
#include "files/FileText.h"
#include "files/InPlaceRepair.h"
#include "files/PathForm.h"

namespace {

// Each pass makes the file one occurrence shorter, or one replacement longer: a replacement that
// holds the piece again would grow the file for ever.
constexpr int kMostPasses = 1000;

template <typename Char>
bool EndsWithSuffix(const Char* path, const char* suffix) {
    if (suffix == nullptr) return true;
    std::basic_string<Char> ending;
    if (!ToPlatformText(suffix, ending)) return false;
    size_t length = FileText<Char>::Api().StringLength(path);
    return length >= ending.size() &&
           StartsWithNoCase(path + (length - ending.size()), ending.size(), ending.c_str(), ending.size());
}

}  // namespace

template <typename Char>
int CRemovalDlg::ApplyRepairTable(const Char* path) {
    const RepairRecord* record = Threat().RepairTable;
    for (; record != nullptr && record->StartPatternLength != 0; ++record) {
        if (!EndsWithSuffix(path, record->NameSuffix)) continue;
        int passes = 0;
        int result = 0;
        do {
            result = RepairFileInPlace(path, *record);
            ++passes;
        } while (result == 1 && passes < kMostPasses);
        char shown[kMessageBufferSize];
        DisplayPathOf(path, shown, sizeof shown);
        if (result != 0) {
            bool deleted = DeleteFileNow(path, 0, &RetryDeleteList) == 1;
            if (deleted) ++RemovalCounters.DeletedFiles;
            FormatMessageLine("%s: (can't repair)%s", shown, deleted ? " (deleted)" : "");
            LogAction({ActionKind::File, shown}, deleted ? ActionResult::Done : ActionResult::Failed);
            return 2;
        }
        if (passes >= 2) {
            ++RemovalCounters.RepairedFiles;
            FormatMessageLine("%s: (repaired)", shown);
            LogAction({ActionKind::File, shown}, ActionResult::Done);
            return 1;
        }
    }
    return 0;
}

template int CRemovalDlg::ApplyRepairTable<char>(const char* path);
template int CRemovalDlg::ApplyRepairTable<WCHAR>(const WCHAR* path);
