#include "files/ComRegistrations.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/FileText.h"
#include "files/PathForm.h"
#include "platform/Platform.h"
#include "registry/DeleteKeyTree.h"
#include "registry/FixLines.h"
#include "registry/RegistryKeyPath.h"

namespace {

constexpr size_t kClsidLength = 38;

template <typename Char>
using Text = std::basic_string<Char>;

template <typename Char>
const Char* WithoutLongPathPrefix(const Char* path) {
    return sizeof(Char) != 1 && HasLongPathPrefix(path) ? path + kLongPathPrefixLength : path;
}

// The default value of HKEY_CLASSES_ROOT\subPath as text; false when there is none. The buffer
// keeps a zero after the data, so data stored without a terminator still ends.
template <typename Char>
bool ReadClassText(const std::string& subPath, Text<Char>& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    FileApi<Char>& api = FileText<Char>::Api();
    const Char defaultValue[1] = {0};
    DWORD type = 0;
    DWORD size = 0;
    bool read = false;
    if (api.RegQueryValueEx(key, defaultValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<Char> data(size / sizeof(Char) + 2, 0);
        DWORD capacity = static_cast<DWORD>((data.size() - 1) * sizeof(Char));
        if (api.RegQueryValueEx(key, defaultValue, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &capacity) ==
            ERROR_SUCCESS) {
            text = data.data();
            read = true;
        }
    }
    RegCloseKey(key);
    return read;
}

// A server command names the file when it is the file's path alone, the path in quotes, or
// either followed by arguments.
template <typename Char>
bool CommandNamesFile(const Text<Char>& command, const Char* file, size_t fileLength) {
    const Char* text = command.c_str();
    size_t length = command.size();
    const bool quoted = length != 0 && text[0] == '"';
    if (quoted) {
        ++text;
        --length;
    }
    if (!StartsWithNoCase(text, length, file, fileLength)) return false;
    if (quoted) return length > fileLength && text[fileLength] == '"';
    return length == fileLength || text[fileLength] == ' ';
}

template <typename Char>
bool ClassServedBy(const char* clsid, const Char* file, size_t fileLength) {
    for (const char* server : {"\\InprocServer32", "\\LocalServer32"}) {
        Text<Char> command;
        if (ReadClassText(std::string("CLSID\\") + clsid + server, command) &&
            CommandNamesFile(command, file, fileLength))
            return true;
    }
    return false;
}

// Deletes HKEY_CLASSES_ROOT\CLSID\<clsid> with everything below it.
bool RemoveClass(const char* clsid) {
    const std::string classKey = std::string("CLSID\\") + clsid;
    if (DeleteKeyTree(HKEY_CLASSES_ROOT, classKey.c_str(), 0) != 1) return false;
    const std::string prefix = "registry: HKEY_CLASSES_ROOT\\" + classKey;
    LogFixedEntry(FixedKey(prefix), prefix + " (key deleted)");
    return true;
}

bool Holds(const ClsidList& list, const char* clsid) {
    return std::any_of(list.begin(), list.end(),
                       [clsid](const std::string& held) { return EqualIgnoringAsciiCase(held.c_str(), clsid); });
}

template <typename Char>
bool InprocServerIsFound(const char* clsid, const PathList& foundFiles) {
    Text<Char> server;
    if (!ReadClassText(std::string("CLSID\\") + clsid + "\\InprocServer32", server)) return false;
    for (size_t index = 0; index < foundFiles.Count(); ++index) {
        const auto* found = static_cast<const Char*>(foundFiles.GetAt(index));
        if (EqualIgnoringAsciiCase(server.c_str(), WithoutLongPathPrefix(found))) return true;
    }
    return false;
}

bool ShouldRemove(const char* name, const PathList& foundFiles, const ClsidList& handled) {
    if (Holds(handled, name)) return true;
    if (!IsClsidName(name)) return false;
    return PlatformFlags.IsNT ? InprocServerIsFound<WCHAR>(name, foundFiles) : InprocServerIsFound<char>(name, foundFiles);
}

// One location of a listed key: its subkeys first, then its values. `shownKey` begins the log
// lines ("registry: " and the key).
void RemoveAt(HKEY root, const char* location, const std::string& shownKey, const PathList& foundFiles,
              ClsidList& handled) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, location, 0, KEY_ENUMERATE_SUB_KEYS | KEY_SET_VALUE | KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    char name[kClsidLength + 1];
    char entryPath[kRegistryTextBufferSize];
    bool values = false;
    for (DWORD index = 0;;) {
        DWORD nameLength = sizeof name;
        LONG result = values ? RegEnumValueA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr)
                             : RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) {  // a longer name is no CLSID
            ++index;
            continue;
        }
        if (result != ERROR_SUCCESS) {
            if (values) break;
            values = true;
            index = 0;
            continue;
        }
        if (!ShouldRemove(name, foundFiles, handled)) {
            ++index;
            continue;
        }
        if (!Holds(handled, name)) handled.push_back(name);
        RemoveClass(name);
        bool deleted = values ? RegDeleteValueA(key, name) == ERROR_SUCCESS
                              : JoinRegistryPath(entryPath, location, name) && DeleteKeyTree(root, entryPath, 0) == 1;
        if (!deleted) {
            ++index;
            continue;
        }
        // The entries behind a deleted one move up: the same index is read again.
        if (values)
            LogFixedEntry(FixedValue(shownKey, name), shownKey + ": " + name + " (value deleted)");
        else
            LogFixedEntry(FixedKey(shownKey + "\\" + name), shownKey + "\\" + name + " (key deleted)");
    }
    RegCloseKey(key);
}

}  // namespace

bool IsClsidName(const char* name) {
    return std::strlen(name) == kClsidLength && name[0] == '{' && name[kClsidLength - 1] == '}';
}

template <typename Char>
bool UnregisterComServer(const Char* path, ClsidList& removed) {
    const Char* file = WithoutLongPathPrefix(path);
    const size_t fileLength = FileText<Char>::Api().StringLength(file);
    HKEY classes = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_ENUMERATE_SUB_KEYS, &classes) != ERROR_SUCCESS) return false;
    bool any = false;
    char name[kClsidLength + 1];
    for (DWORD index = 0;;) {
        DWORD nameLength = sizeof name;
        LONG result = RegEnumKeyExA(classes, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) {
            ++index;
            continue;
        }
        if (result != ERROR_SUCCESS) break;
        if (IsClsidName(name) && ClassServedBy(name, file, fileLength) && RemoveClass(name)) {
            if (!Holds(removed, name)) removed.push_back(name);
            any = true;
            continue;  // the classes behind it moved up
        }
        ++index;
    }
    RegCloseKey(classes);
    return any;
}

int RemoveComRegistrations(const char* keyPath, const PathList& foundFiles, ClsidList& handled) {
    if (foundFiles.Count() == 0) return 0;
    bool known = ForEachKeyLocation(keyPath, [&](HKEY root, const char* location, const std::string& linePrefix) {
        RemoveAt(root, location, linePrefix, foundFiles, handled);
    });
    return known ? 1 : 0;
}

template bool UnregisterComServer<char>(const char* path, ClsidList& removed);
template bool UnregisterComServer<WCHAR>(const WCHAR* path, ClsidList& removed);
