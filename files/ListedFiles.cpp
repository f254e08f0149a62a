// The fixed-path pass: the threat's files at the places the definition names, deleted whether or
// not the walk met them. Under /DETECT a listed file that is there and that the walk did not
// already name is found.
#include <string>

#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/FileDeletion.h"
#include "files/FoundFiles.h"
#include "files/FileText.h"
#include "platform/PathMacros.h"
#include "platform/Platform.h"

int CRemovalDlg::DeleteListedFiles() {
    const char* const* listed = Threat().ListedThreatFiles;
    for (; listed != nullptr && *listed != nullptr; ++listed) {
        DWORD length = ExpandPathMacros(*listed, nullptr, 0);
        if (length == 0) continue;
        std::string expanded(length + 1, '\0');
        if (ExpandPathMacros(*listed, expanded.data(), length) != length) continue;
        if (!PlatformFlags.IsNT) {
            ActOnListedFile(expanded.c_str());
            continue;
        }
        if (length + kLongPathPrefixLength > static_cast<DWORD>(MaxPathLength)) continue;
        std::basic_string<WCHAR> wide(FileText<WCHAR>::LongPathPrefix);
        wide.resize(kLongPathPrefixLength + length + 1);
        int widened = MultiByteToWideChar(CP_ACP, 0, expanded.c_str(), -1, wide.data() + kLongPathPrefixLength,
                                          static_cast<int>(length + 1));
        if (widened == 0) continue;
        ActOnListedFile(wide.c_str());
    }
    return 0;
}

template <typename Char>
void CRemovalDlg::ActOnListedFile(const Char* path) {
    if (!DetectOnly) {
        DeleteFileNow(path, 1, &RetryDeleteList);
        return;
    }
    if (IsRegularFile(path) && !IsInFoundList(FoundFileList, path)) RecordFoundFile(path);
}
