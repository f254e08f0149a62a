// Folder removal keeps the folders it is inside on a list of its own instead of the call stack,
// as the drive walk does: a tree planted as deep as the path length allows (about 16000 levels)
// needs no more stack than a flat one. One path buffer serves the whole tree, cut back at each
// folder's end on the way up, and each folder is removed once everything below it has gone.
#include "files/DirectoryRemoval.h"

#include <algorithm>
#include <vector>

#include "app/RemovalState.h"
#include "files/FileDeletion.h"
#include "files/FileText.h"
#include "files/PathForm.h"
#include "files/RestartDeletion.h"
#include "platform/Platform.h"

namespace {

// "\*.*" and the terminator after a folder's path.
constexpr size_t kEnumerationSuffix = 5;

struct RemovalLevel {
    HANDLE find;
    size_t length;  // of the folder's path in the buffer
    bool empty;     // no entry other than "." and ".." met so far
};

// A reparse point (a junction, a mount point, a symbolic link) leads somewhere else: it is
// removed as an entry and never entered.
bool IsFolderToEnter(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

template <typename Char>
bool IsDotEntry(const Char* name) {
    FileApi<Char>& api = FileText<Char>::Api();
    return api.StringCompare(name, FileText<Char>::Dot) == 0 || api.StringCompare(name, FileText<Char>::DotDot) == 0;
}

// Removes the folder (or link) whose path the buffer holds, now or, on the NT family, at the next
// start. Windows 9x has no way to remove a folder at the next start.
template <typename Char>
int RemoveFolderEntry(const Char* path, bool onlyIfEmpty, bool empty) {
    if (onlyIfEmpty && !empty) return 0;
    FileApi<Char>& api = FileText<Char>::Api();
    api.SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (api.RemoveDirectory(path)) return 1;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    if constexpr (sizeof(Char) == 1) {
        return 0;
    } else {
        if (!ScheduleDeletionAtRestart(path)) return 0;
        RebootNeeded = 1;
        return -1;
    }
}

// Starts the enumeration of the folder whose path is the buffer's first `length` characters;
// false when the path leaves no room for the pattern or the folder cannot be read.
template <typename Char>
bool EnterFolder(Char* buffer, size_t length, typename FileApi<Char>::FindData& found,
                 std::vector<RemovalLevel>& levels) {
    if (length + kEnumerationSuffix > static_cast<size_t>(MaxPathLength)) return false;
    FileApi<Char>& api = FileText<Char>::Api();
    api.StringAppend(buffer, FileText<Char>::AllEntries);
    HANDLE find = api.FindFirstFile(buffer, &found);
    buffer[length] = 0;
    if (find == INVALID_HANDLE_VALUE) return false;
    levels.push_back(RemovalLevel{find, length, true});
    return true;
}

// Removes the entry that `found` describes, whose path the buffer holds; false when it is a
// folder whose enumeration has begun as a new level instead.
template <typename Char>
bool RemoveEntry(Char* buffer, typename FileApi<Char>::FindData& found, std::vector<RemovalLevel>& levels) {
    DWORD attributes = found.dwFileAttributes;
    if (IsFolderToEnter(attributes)) {
        if (EnterFolder(buffer, FileText<Char>::Api().StringLength(buffer), found, levels)) return false;
        RemoveFolderEntry(buffer, false, true);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolderEntry(buffer, false, true);
    } else {
        DeleteOrSchedule(buffer, 0);
    }
    return true;
}

}  // namespace

template <typename Char>
int RemoveDirectoryTree(const Char* path, int onlyIfEmpty) {
    if (CheckPathForm(path) != 0) return 0;
    FileApi<Char>& api = FileText<Char>::Api();
    typename FileApi<Char>::FindData found;
    HANDLE self = api.FindFirstFile(path, &found);
    if (self == INVALID_HANDLE_VALUE) return 0;
    api.FindClose(self);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;

    size_t length = api.StringLength(path);
    std::vector<Char> buffer(std::max(length, static_cast<size_t>(MaxPathLength)) + 1, 0);
    std::copy(path, path + length, buffer.begin());
    Char* text = buffer.data();
    std::vector<RemovalLevel> levels;
    if (!IsFolderToEnter(found.dwFileAttributes) || !EnterFolder(text, length, found, levels))
        return RemoveFolderEntry(text, onlyIfEmpty != 0, true);

    for (;;) {
        bool readOn = true;
        if (!IsDotEntry(found.cFileName)) {
            RemovalLevel& level = levels.back();
            level.empty = false;
            size_t nameLength = api.StringLength(found.cFileName);
            // A listed folder that must be empty is left as soon as it is not; a name that would
            // make the path too long leaves the rest of its folder unread.
            if ((onlyIfEmpty && levels.size() == 1) ||
                level.length + 1 + nameLength > static_cast<size_t>(MaxPathLength)) {
                readOn = false;
            } else {
                size_t folderLength = level.length;
                api.Format(text + folderLength, FileText<Char>::SeparatorAndName, found.cFileName);
                if (!RemoveEntry(text, found, levels)) continue;
                text[folderLength] = 0;
            }
        }
        // The next entry, finishing every folder that has none left.
        for (;;) {
            RemovalLevel& level = levels.back();
            if (readOn && api.FindNextFile(level.find, &found)) break;
            api.FindClose(level.find);
            text[level.length] = 0;
            bool empty = level.empty;
            levels.pop_back();
            int outcome = RemoveFolderEntry(text, levels.empty() && onlyIfEmpty, empty);
            if (levels.empty()) return outcome;
            text[levels.back().length] = 0;
            readOn = true;
        }
    }
}

template int RemoveDirectoryTree<char>(const char* path, int onlyIfEmpty);
template int RemoveDirectoryTree<WCHAR>(const WCHAR* path, int onlyIfEmpty);
