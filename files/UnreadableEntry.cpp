#include "files/UnreadableEntry.h"

#include "app/Log.h"
#include "files/PathForm.h"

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
}

template void LogUnreadableEntry<char>(const char* path);
template void LogUnreadableEntry<WCHAR>(const WCHAR* path);
