#include "app/VersionText.h"

#include <cstdio>
#include <vector>

#include "resources/version.h"
#include "win32api.h"

namespace {

// Queries the version resource's strings under its first translation; false when any is missing.
bool QueryVersionStrings(std::initializer_list<const char*> names, std::vector<std::string>& values) {
    char fileName[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, fileName, MAX_PATH + 1);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(fileName, handle, size, block.data())) return false;
    LPVOID translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) || length < 4)
        return false;
    auto* pair = static_cast<const WORD*>(translation);
    for (const char* name : names) {
        char path[64];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1], name);
        LPVOID value = nullptr;
        if (!VerQueryValueA(block.data(), path, &value, &length)) return false;
        values.emplace_back(static_cast<const char*>(value));
    }
    return true;
}

}  // namespace

// A program started where its own file cannot be read again (a share that refuses it, a path the
// version functions do not take) still names itself: the texts it was built with stand in.
std::string GetProductCaption() {
    std::vector<std::string> values;
    if (!QueryVersionStrings({"ProductName", "ProductVersion"}, values))
        return MENDRIX_PRODUCT_NAME " " MENDRIX_VERSION_TEXT;
    return values[0] + " " + values[1];
}

std::string GetVersionLegalText() {
    std::vector<std::string> values;
    if (!QueryVersionStrings({"LegalCopyright"}, values)) return MENDRIX_LEGAL_COPYRIGHT;
    return values[0];
}
