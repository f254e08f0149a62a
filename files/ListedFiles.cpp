// The fixed-path pass: the threat's files at the places the definition names, deleted whether or
// not the walk met them.
#include <string>

#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/DefinitionPath.h"
#include "files/FileDeletion.h"
#include "files/FileText.h"
#include "platform/Platform.h"

int CRemovalDlg::DeleteListedFiles() {
    const char* const* listed = Threat().ListedThreatFiles;
    for (; listed != nullptr && *listed != nullptr; ++listed) {
        std::string expanded;
        if (!ExpandDefinitionPath(*listed, expanded)) continue;
        if (!PlatformFlags.IsNT) {
            DeleteFileNow(expanded.c_str(), 1, &RetryDeleteList);
            continue;
        }
        if (expanded.size() + kLongPathPrefixLength > static_cast<size_t>(MaxPathLength)) continue;
        std::basic_string<WCHAR> wide;
        if (!ToPlatformText(expanded, wide) || wide.empty()) continue;
        DeleteFileNow((FileText<WCHAR>::LongPathPrefix + wide).c_str(), 1, &RetryDeleteList);
    }
    return 0;
}
