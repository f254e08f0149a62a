// Unique temporary files, named as Windows names them: PREFIX, four hexadecimal digits, ".TMP".
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel32/Exports.h"
#include "kernel32/FileErrors.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

UINT WINAPI GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<win32::HostPath> directory = win32::ResolveForCall(pathName);
    if (!directory || !directory->exists || !std::filesystem::is_directory(directory->path)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::string base = pathName;
    if (!base.empty() && base.back() != '\\') base += '\\';
    base += std::string(prefix ? prefix : "").substr(0, 3);
    // The caller's buffer holds MAX_PATH characters: four digits, ".TMP" and the terminator must fit.
    if (base.size() + 9 > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    auto nameFor = [&base](UINT number) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%X", number & 0xFFFF);
        return base + digits + ".TMP";
    };
    if (unique != 0) {
        // The caller chose the number: the name is made, no file is created.
        std::string name = nameFor(unique);
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique & 0xFFFF;
    }
    // Windows starts from the clock and counts up until it creates a file that did not exist.
    static UINT next = 0x1A2B;
    for (UINT attempt = 0; attempt < 0x10000; ++attempt) {
        UINT number = ((next++ - 1) & 0xFFFF) + 1;
        std::string name = nameFor(number);
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return number;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

WIN32_EXPORT("KERNEL32.DLL", GetTempFileNameA);
