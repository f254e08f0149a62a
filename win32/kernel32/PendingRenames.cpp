#include "kernel32/PendingRenames.h"

#include "hive/TextEncoding.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace win32 {
namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char16_t kValueName[] = u"PendingFileRenameOperations";

}  // namespace

std::u16string PendingRenamePath(const std::string& utf8Path) {
    // A path with the long-path prefix is taken as it is written; others are made full first.
    DWORD error = 0;
    std::optional<std::string> full =
        utf8Path.starts_with("\\\\?\\") ? utf8Path.substr(4) : CurrentMachine().FullPath(utf8Path, error);
    return u"\\??\\" + hive::Utf8ToUtf16(full.value_or(utf8Path));
}

LONG AppendPendingRename(const std::u16string& source, const std::u16string& target) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) return result;
    DWORD type = 0;
    DWORD size = 0;
    std::u16string list;
    if (RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(kValueName), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size >= sizeof(char16_t)) {
        list.resize(size / sizeof(char16_t));
        RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(kValueName), nullptr, &type,
                         reinterpret_cast<LPBYTE>(list.data()), &size);
        list.resize(size / sizeof(char16_t));
        // The list ends with one terminator more than its last string; the empty targets of
        // deletions are strings of their own, so exactly one is dropped before appending.
        if (!list.empty() && list.back() == u'\0') list.pop_back();
    }
    list += source;
    list.push_back(u'\0');
    list += target;
    list.push_back(u'\0');
    list.push_back(u'\0');
    result = RegSetValueExW(key, reinterpret_cast<LPCWSTR>(kValueName), 0, REG_MULTI_SZ,
                            reinterpret_cast<const BYTE*>(list.data()),
                            static_cast<DWORD>(list.size() * sizeof(char16_t)));
    RegCloseKey(key);
    return result;
}

}  // namespace win32
