#include "files/UnreadableEntry.h"

#include "app/Log.h"
#include "app/Shortfalls.h"
#include "files/FileText.h"
#include "files/PathForm.h"

namespace {

bool IsUnreadableFailure(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
        case ERROR_SHARING_VIOLATION:
            return false;
        default:
            return true;
    }
}

template <typename Char>
void LogUnreadableEntry(const Char* path) {
    char shown[kMessageBufferSize];
    DisplayPathOf(path, shown, sizeof shown);
    FormatMessageLine("%s: (WARNING: not scanned, cannot be read)", shown);
    WriteLogLine();
    NoteUnreadEntry(shown);
}

const char* LinkOutcome(DWORD reparseTag) {
    switch (reparseTag) {
        case IO_REPARSE_TAG_MOUNT_POINT: return "%s: (junction, not followed)";
        case IO_REPARSE_TAG_SYMLINK: return "%s: (symbolic link, not followed)";
        default: return "%s: (reparse point, not followed)";
    }
}

}  // namespace

template <typename Char>
void LogUnopenedEntry(const Char* path, DWORD error) {
    // Gone meanwhile, or in use: nothing to say.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES || error == ERROR_SHARING_VIOLATION) return;
    FileApi<Char>& api = FileText<Char>::Api();
    typename FileApi<Char>::FindData found;
    HANDLE find = api.FindFirstFile(path, &found);
    if (find != INVALID_HANDLE_VALUE) {
        api.FindClose(find);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            char shown[kMessageBufferSize];
            DisplayPathOf(path, shown, sizeof shown);
            FormatMessageLine(LinkOutcome(found.dwReserved0), shown);
            WriteLogLine();
            return;
        }
    }
    if (IsUnreadableFailure(error)) LogUnreadableEntry(path);
}

template void LogUnopenedEntry<char>(const char* path, DWORD error);
template void LogUnopenedEntry<WCHAR>(const WCHAR* path, DWORD error);
