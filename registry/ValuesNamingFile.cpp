#include "registry/ValuesNamingFile.h"

#include <string>
#include <vector>

#include "platform/ApiTable.h"
#include "registry/FixLines.h"
#include "registry/RegistryKeyPath.h"

namespace {

// The longest value name read, in characters, terminator included.
constexpr DWORD kValueNameCapacity = 260;

template <typename Char>
FileApi<Char>& Api();
template <>
FileApi<char>& Api<char>() {
    return ApiTable.Ansi;
}
template <>
FileApi<WCHAR>& Api<WCHAR>() {
    return ApiTable.Wide;
}

// The log is 8-bit text: wide names keep their ASCII characters, others show as '?'.
std::string LogText(const char* name) { return name; }
std::string LogText(const WCHAR* name) {
    std::string text;
    for (; *name != 0; ++name) text.push_back(*name < 0x80 ? static_cast<char>(*name) : '?');
    return text;
}

// Whether the REG_SZ value `name` holds exactly `filePath`. The buffer has room for a terminator
// after the data and is zero-filled, so data stored without one still ends.
template <typename Char>
bool ValueNamesFile(FileApi<Char>& api, HKEY key, const Char* name, DWORD dataSize, const Char* filePath) {
    std::vector<Char> data(dataSize / sizeof(Char) + 2, 0);
    DWORD size = static_cast<DWORD>(data.size() * sizeof(Char));
    DWORD type = 0;
    if (api.RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    return type == REG_SZ && EqualIgnoringAsciiCase(data.data(), filePath);
}

template <typename Char>
void DeleteAt(HKEY root, const char* location, const std::string& linePrefix, const Char* filePath) {
    FileApi<Char>& api = Api<Char>();
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, location, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    Char name[kValueNameCapacity];
    for (DWORD index = 0;;) {
        DWORD nameLength = kValueNameCapacity;
        DWORD type = 0;
        DWORD dataSize = 0;
        if (api.RegEnumValue(key, index, name, &nameLength, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        // After a deletion the values behind it move up: the same index is read again.
        if (type == REG_SZ && ValueNamesFile(api, key, name, dataSize, filePath) &&
            api.RegDeleteValue(key, name) == ERROR_SUCCESS) {
            const std::string shown = name[0] == 0 ? "" : LogText(name);
            LogFixedEntry(FixedValue(linePrefix, shown),
                          linePrefix + (name[0] == 0 ? ": (Default value deleted)" : ": " + shown + " (value deleted)"));
            continue;
        }
        ++index;
    }
    RegCloseKey(key);
}

}  // namespace

template <typename Char>
void DeleteValuesNamingFile(const char* keyPath, const Char* filePath, int) {
    if (filePath == nullptr) return;
    ForEachKeyLocation(keyPath, [filePath](HKEY root, const char* location, const std::string& linePrefix) {
        DeleteAt(root, location, linePrefix, filePath);
    });
}

template void DeleteValuesNamingFile<char>(const char* keyPath, const char* filePath, int exact);
template void DeleteValuesNamingFile<WCHAR>(const char* keyPath, const WCHAR* filePath, int exact);
