// GetShortPathNameA: each name of an existing path replaced by its 8.3 name where it has one.
#include <cstring>
#include <string>

#include "kernel32/Exports.h"
#include "kernel32/ShortNames.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    if (longPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text(longPath);
    size_t start = 0;
    if (text.size() >= 2 && text[1] == ':') start = 2;
    std::string result = text.substr(0, start);
    bool fat = win32::CurrentShortNameRule() == win32::ShortNameRule::Fat;
    while (start < text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name != "." && name != "..") {
            WIN32_FIND_DATAA found;
            HANDLE find = FindFirstFileA(text.substr(0, end).c_str(), &found);
            if (find == INVALID_HANDLE_VALUE) {
                // A missing folder on the way leaves the path unfound; a missing last name, the file.
                SetLastError(end == text.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
                return 0;
            }
            FindClose(find);
            // A name that is its own short name: FAT gives it as the folder holds it, NTFS as asked.
            if (found.cAlternateFileName[0] != '\0') {
                name = found.cAlternateFileName;
            } else if (fat) {
                name = found.cFileName;
            }
        }
        result += name;
        if (end < text.size()) result += text[end];
        start = end + 1;
    }
    if (shortPath == nullptr || result.size() + 1 > size) return static_cast<DWORD>(result.size() + 1);
    std::memcpy(shortPath, result.c_str(), result.size() + 1);
    return static_cast<DWORD>(result.size());
}

WIN32_EXPORT("KERNEL32.DLL", GetShortPathNameA);
