// What the NT family will rename or delete at its next start: the strings of the SYSTEM hive's
// PendingFileRenameOperations, read through the open machine's registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32api.h"

namespace test {

// The value's strings, empty ones included, without the list's final terminator; none when the
// value is missing.
inline std::vector<std::u16string> PendingRenames() {
    HKEY key = nullptr;
    std::vector<std::u16string> strings;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return strings;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, WSTR("PendingFileRenameOperations"), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return strings;
    }
    std::u16string data(size / 2, u'\0');
    RegQueryValueExW(key, WSTR("PendingFileRenameOperations"), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                     &size);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_TRUE(data.ends_with(std::u16string(2, u'\0')));
    data.pop_back();
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find(u'\0', start);
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

}  // namespace test
