// The version resource of the program's own file. Only the running module has one here; its
// block is a flat copy of the strings that VerQueryValueA looks up by their Windows paths.
#include "kernel32/Exports.h"
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel32/ProcessEnvironment.h"
#include "machine/NoCase.h"
#include "version/ModuleVersion.h"
#include "win32/errors.h"
#include "win32/version.h"

namespace win32 {
namespace {

std::optional<ModuleVersionResource>& Slot() {
    static std::optional<ModuleVersionResource> resource;
    return resource;
}

// Block layout: DWORD translation count, the (language, code page) pairs, then for each string
// "key\0value\0", ending with an empty key.
std::vector<char> Serialise(const ModuleVersionResource& resource) {
    std::vector<char> block;
    auto append = [&block](const void* data, size_t size) {
        size_t at = block.size();
        block.resize(at + size);
        std::memcpy(block.data() + at, data, size);
    };
    DWORD count = static_cast<DWORD>(resource.translations.size());
    append(&count, sizeof count);
    for (const auto& [language, codePage] : resource.translations) {
        append(&language, sizeof language);
        append(&codePage, sizeof codePage);
    }
    for (const auto& [key, value] : resource.strings) {
        append(key.c_str(), key.size() + 1);
        append(value.c_str(), value.size() + 1);
    }
    block.push_back('\0');
    return block;
}

bool IsOwnModule(LPCSTR fileName) { return fileName != nullptr && ModuleFileName() == fileName; }

}  // namespace

void SetModuleVersionResource(ModuleVersionResource resource) { Slot() = std::move(resource); }

const ModuleVersionResource* CurrentModuleVersion() { return Slot() ? &*Slot() : nullptr; }

}  // namespace win32

using namespace win32;

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle != nullptr) *handle = 0;
    if (!IsOwnModule(fileName) || CurrentModuleVersion() == nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(Serialise(*CurrentModuleVersion()).size());
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!IsOwnModule(fileName) || CurrentModuleVersion() == nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    std::vector<char> block = Serialise(*CurrentModuleVersion());
    std::memcpy(data, block.data(), std::min<size_t>(size, block.size()));
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) return FALSE;
    const char* bytes = static_cast<const char*>(block);
    DWORD count = 0;
    std::memcpy(&count, bytes, sizeof count);
    const char* translations = bytes + sizeof count;
    if (EqualNoCase(subBlock, "\\VarFileInfo\\Translation")) {
        if (count == 0) return FALSE;
        *buffer = const_cast<char*>(translations);
        *length = count * 2 * sizeof(WORD);
        return TRUE;
    }
    constexpr std::string_view kStrings = "\\StringFileInfo\\";
    std::string_view wanted(subBlock);
    if (wanted.size() <= kStrings.size() || !EqualNoCase(wanted.substr(0, kStrings.size()), kStrings))
        return FALSE;
    wanted.remove_prefix(kStrings.size());
    for (const char* entry = translations + count * 2 * sizeof(WORD); *entry != '\0';) {
        const char* value = entry + std::strlen(entry) + 1;
        if (EqualNoCase(entry, wanted)) {
            *buffer = const_cast<char*>(value);
            *length = static_cast<UINT>(std::strlen(value) + 1);
            return TRUE;
        }
        entry = value + std::strlen(value) + 1;
    }
    return FALSE;
}

WIN32_EXPORT("VERSION.DLL", GetFileVersionInfoSizeA);
WIN32_EXPORT("VERSION.DLL", GetFileVersionInfoA);
WIN32_EXPORT("VERSION.DLL", VerQueryValueA);
