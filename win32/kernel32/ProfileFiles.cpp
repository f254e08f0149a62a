// The profile (.INI) file functions, reading and writing the file at every call: a name without
// a folder lies in the Windows directory. Text is in the ANSI code page, as the A functions take it.
#include <cstring>
#include <string>
#include <vector>

#include "kernel32/Exports.h"
#include "kernel32/ProfileText.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

std::string ProfilePath(LPCSTR fileName) {
    std::string name = fileName != nullptr ? fileName : "win.ini";
    if (name.find_first_of("\\/:") != std::string::npos) return name;
    return CurrentMachine().Config().windowsDirectory + "\\" + name;
}

// The file's text; nothing (and ERROR_FILE_NOT_FOUND or the cause) when it cannot be read.
std::optional<std::string> ReadProfile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

BOOL WriteProfile(const std::string& path, const ProfileText& profile) {
    bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              exists ? TRUNCATE_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    std::string text = profile.Text();
    DWORD written = 0;
    BOOL done = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (done) SetLastError(ERROR_SUCCESS);
    return done;
}

ProfileText LoadOrEmpty(const std::string& path) {
    std::optional<std::string> text = ReadProfile(path);
    return ProfileText::Parse(text.value_or(""));
}

// A string cut to the buffer: the length copied, without the terminator.
DWORD CopyString(const std::string& value, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    size_t length = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

// Strings one after the other, each with its terminator, and one more terminator at the end. A
// list that does not fit is cut and the result is the size less two, as Windows reports it.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size < 2) return 0;
    std::string joined;
    for (const std::string& item : items) joined.append(item).push_back('\0');
    if (joined.size() + 1 <= size) {
        std::memcpy(buffer, joined.data(), joined.size());
        buffer[joined.size()] = '\0';
        if (joined.empty()) buffer[1] = '\0';
        return static_cast<DWORD>(joined.size());
    }
    std::memcpy(buffer, joined.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

std::string TrimmedDefault(LPCSTR defaultValue) {
    std::string text = defaultValue != nullptr ? defaultValue : "";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace
}  // namespace win32

using namespace win32;

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                                      LPCSTR fileName) {
    std::optional<std::string> text = ReadProfile(ProfilePath(fileName));
    ProfileText profile = ProfileText::Parse(text.value_or(""));
    if (section == nullptr) return CopyList(profile.SectionNames(), returned, size);
    if (key == nullptr) {
        std::optional<std::vector<std::string>> keys = profile.Keys(section);
        if (keys) return CopyList(*keys, returned, size);
    } else if (std::optional<std::string> value = profile.Value(section, key)) {
        SetLastError(ERROR_SUCCESS);
        return CopyString(*value, returned, size);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyString(TrimmedDefault(defaultValue), returned, size);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName) {
    if (section == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ProfileText profile = LoadOrEmpty(ProfilePath(fileName));
    return CopyList(profile.SectionLines(section).value_or(std::vector<std::string>{}), returned, size);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (section == nullptr) {
        // Only flushes the cache of the file, which this layer does not keep; Windows reports
        // that call as FALSE.
        return FALSE;
    }
    std::string path = ProfilePath(fileName);
    ProfileText profile = LoadOrEmpty(path);
    if (key == nullptr) {
        profile.RemoveSection(section);
    } else if (value == nullptr) {
        profile.RemoveKey(section, key);
    } else {
        profile.SetValue(section, key, value);
    }
    return WriteProfile(path, profile);
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR text, LPCSTR fileName) {
    if (section == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = ProfilePath(fileName);
    ProfileText profile = LoadOrEmpty(path);
    if (text == nullptr) {
        profile.RemoveSection(section);
    } else {
        std::vector<std::string> lines;
        for (const char* line = text; *line != '\0'; line += std::strlen(line) + 1) lines.emplace_back(line);
        profile.ReplaceSection(section, lines);
    }
    return WriteProfile(path, profile);
}

WIN32_EXPORT("KERNEL32.DLL", GetPrivateProfileStringA);
WIN32_EXPORT("KERNEL32.DLL", GetPrivateProfileSectionA);
WIN32_EXPORT("KERNEL32.DLL", WritePrivateProfileStringA);
WIN32_EXPORT("KERNEL32.DLL", WritePrivateProfileSectionA);
