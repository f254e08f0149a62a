// What the file code needs of its character type: the run's functions of that type and the few
// texts it builds paths with. WCHAR on the NT family, char on Windows 95, 98 and ME.
#pragma once

#include "platform/ApiTable.h"

template <typename Char>
struct FileText;

template <>
struct FileText<char> {
    static constexpr const char* LongPathPrefix = "\\\\?\\";
    static constexpr const char* AllEntries = "\\*.*";
    static constexpr const char* SeparatorAndName = "\\%s";
    static constexpr const char* Dot = ".";
    static constexpr const char* DotDot = "..";
    static FileApi<char>& Api() { return ApiTable.Ansi; }
};

template <>
struct FileText<WCHAR> {
    static constexpr const WCHAR* LongPathPrefix = WSTR("\\\\?\\");
    static constexpr const WCHAR* AllEntries = WSTR("\\*.*");
    static constexpr const WCHAR* SeparatorAndName = WSTR("\\%s");
    static constexpr const WCHAR* Dot = WSTR(".");
    static constexpr const WCHAR* DotDot = WSTR("..");
    static FileApi<WCHAR>& Api() { return ApiTable.Wide; }
};

// Characters of the long-path prefix "\\?\".
constexpr size_t kLongPathPrefixLength = 4;

template <typename Char>
bool HasLongPathPrefix(const Char* path) {
    const Char* prefix = FileText<Char>::LongPathPrefix;
    for (size_t i = 0; i < kLongPathPrefixLength; ++i)
        if (path[i] != prefix[i]) return false;
    return true;
}
