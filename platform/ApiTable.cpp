#include "platform/ApiTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"
#include "platform/WideText.h"

ApiTableSet ApiTable;

bool BindProcedures(const char* moduleName, const ProcedureBinding* bindings) {
    HMODULE module = GetModuleHandleA(moduleName);
    if (module == nullptr) return false;
    for (const ProcedureBinding* binding = bindings; binding->name != nullptr && binding->slot != nullptr; ++binding) {
        FARPROC address = GetProcAddress(module, binding->name);
        std::memcpy(binding->slot, &address, sizeof address);
    }
    return true;
}

namespace {

// The C library's ANSI functions, wrapped: the standard does not promise their addresses.
std::size_t AnsiLength(const char* text) { return std::strlen(text); }
char* AnsiAppend(char* destination, const char* source) { return std::strcat(destination, source); }
int AnsiCompare(const char* a, const char* b) { return std::strcmp(a, b); }
int AnsiFormat(char* destination, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsprintf(destination, format, arguments);
    va_end(arguments);
    return length;
}

template <typename Char>
bool AllBound(const FileApi<Char>& api, bool needsMove) {
    return api.StringLength && api.StringAppend && api.StringCompare && api.Format && api.SetFileAttributes &&
           api.DeleteFile && api.FindFirstFile && api.FindNextFile && api.FindClose && api.CreateFile &&
           api.GetTempPath && api.CopyFile && api.IsBadStringPtr && api.RemoveDirectory &&
           (!needsMove || api.MoveFileEx) && api.RegQueryValueEx && api.RegEnumValue && api.RegDeleteValue;
}

bool LoadWide() {
    FileApi<WCHAR>& api = ApiTable.Wide;
    api = {};
    api.StringLength = WideLength;
    api.StringAppend = WideAppend;
    api.StringCompare = WideCompare;
    api.Format = WideFormat;
    const ProcedureBinding kernel[] = {
        {"SetFileAttributesW", &api.SetFileAttributes}, {"DeleteFileW", &api.DeleteFile},
        {"FindFirstFileW", &api.FindFirstFile},         {"FindNextFileW", &api.FindNextFile},
        {"FindClose", &api.FindClose},                  {"CreateFileW", &api.CreateFile},
        {"GetTempPathW", &api.GetTempPath},             {"CopyFileW", &api.CopyFile},
        {"IsBadStringPtrW", &api.IsBadStringPtr},       {"RemoveDirectoryW", &api.RemoveDirectory},
        {"MoveFileExW", &api.MoveFileEx},               {nullptr, nullptr}};
    const ProcedureBinding registry[] = {{"RegQueryValueExW", &api.RegQueryValueEx},
                                         {"RegEnumValueW", &api.RegEnumValue},
                                         {"RegDeleteValueW", &api.RegDeleteValue},
                                         {nullptr, nullptr}};
    BindProcedures("KERNEL32.DLL", kernel);
    BindProcedures("ADVAPI32.DLL", registry);
    return AllBound(api, true);
}

bool LoadAnsi() {
    FileApi<char>& api = ApiTable.Ansi;
    api = {};
    api.StringLength = AnsiLength;
    api.StringAppend = AnsiAppend;
    api.StringCompare = AnsiCompare;
    api.Format = AnsiFormat;
    const ProcedureBinding kernel[] = {
        {"SetFileAttributesA", &api.SetFileAttributes}, {"DeleteFileA", &api.DeleteFile},
        {"FindFirstFileA", &api.FindFirstFile},         {"FindNextFileA", &api.FindNextFile},
        {"FindClose", &api.FindClose},                  {"CreateFileA", &api.CreateFile},
        {"GetTempPathA", &api.GetTempPath},             {"CopyFileA", &api.CopyFile},
        {"IsBadStringPtrA", &api.IsBadStringPtr},       {"RemoveDirectoryA", &api.RemoveDirectory},
        {nullptr, nullptr}};
    const ProcedureBinding registry[] = {{"RegQueryValueExA", &api.RegQueryValueEx},
                                         {"RegEnumValueA", &api.RegEnumValue},
                                         {"RegDeleteValueA", &api.RegDeleteValue},
                                         {nullptr, nullptr}};
    BindProcedures("KERNEL32.DLL", kernel);
    BindProcedures("ADVAPI32.DLL", registry);
    return AllBound(api, false);
}

}  // namespace

bool LoadApiTable() { return PlatformFlags.IsNT ? LoadWide() : LoadAnsi(); }
