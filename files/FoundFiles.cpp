#include "files/FoundFiles.h"

#include "app/Findings.h"
#include "app/Log.h"
#include "files/FileText.h"
#include "files/PathForm.h"

template <typename Char>
void RecordFoundFile(const Char* path) {
    char shown[kMessageBufferSize];
    DisplayPathOf(path, shown, sizeof shown);
    RecordFound(FoundKind::File, 1, {ActionKind::File, shown}, "%s: (found)", shown);
}

template <typename Char>
bool IsRegularFile(const Char* path) {
    FileApi<Char>& api = FileText<Char>::Api();
    typename FileApi<Char>::FindData found;
    HANDLE find = api.FindFirstFile(path, &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    api.FindClose(find);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

template <typename Char>
bool IsInFoundList(const PathList& list, const Char* path) {
    FileApi<Char>& api = FileText<Char>::Api();
    const size_t length = api.StringLength(path);
    for (size_t index = 0; index < list.Count(); ++index) {
        const auto* listed = static_cast<const Char*>(list.GetAt(index));
        if (api.StringLength(listed) == length && StartsWithNoCase(listed, length, path, length)) return true;
    }
    return false;
}

template void RecordFoundFile<char>(const char* path);
template void RecordFoundFile<WCHAR>(const WCHAR* path);
template bool IsRegularFile<char>(const char* path);
template bool IsRegularFile<WCHAR>(const WCHAR* path);
template bool IsInFoundList<char>(const PathList& list, const char* path);
template bool IsInFoundList<WCHAR>(const PathList& list, const WCHAR* path);
