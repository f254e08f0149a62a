#include "platform/PathMacros.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "definition/ThreatDefinition.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

struct Span {
    size_t open;
    size_t close;
};

// From the last closing character to the last opening character before it.
std::optional<Span> FindLastSpan(std::string_view text, char open, char close) {
    size_t end = text.rfind(close);
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    size_t start = text.rfind(open, end - 1);
    if (start == std::string_view::npos) return std::nullopt;
    return Span{start, end};
}

struct Macro {
    Span span;
    bool percent;
};

// The macro that ends last; between a percent and an angle span ending together, the angle one.
std::optional<Macro> ChooseLastMacro(std::string_view text) {
    std::optional<Span> percent = FindLastSpan(text, '%', '%');
    std::optional<Span> angle = FindLastSpan(text, '<', '>');
    if (percent && (!angle || percent->close > angle->close)) return Macro{*percent, true};
    if (angle) return Macro{*angle, false};
    return std::nullopt;
}

// The text inside a macro, expanded by the two-call protocol; as written when that fails.
std::string ExpandInner(const std::string& inner) {
    DWORD length = ExpandPathMacros(inner.c_str(), nullptr, 0);
    if (length == 0) return inner;
    std::string expanded(length + 1, '\0');
    if (ExpandPathMacros(inner.c_str(), expanded.data(), length) != length) return inner;
    expanded.resize(length);
    return expanded;
}

// Asks a value's source for its size (terminator included), then for the value; nothing when
// the size is 0.
template <typename Fetch>
std::optional<std::string> TwoCallValue(Fetch fetch) {
    DWORD size = fetch(nullptr, 0);
    if (size == 0) return std::nullopt;
    std::string value(size, '\0');
    fetch(value.data(), size);
    value.resize(size - 1);
    return value;
}

std::optional<std::string> PercentValue(const std::string& name) {
    if (EqualNoCase(name, "system"))
        return TwoCallValue([](char* buffer, DWORD size) { return static_cast<DWORD>(GetSystemDirectoryA(buffer, size)); });
    if (EqualNoCase(name, "windows") || EqualNoCase(name, "windir"))
        return TwoCallValue([](char* buffer, DWORD size) { return static_cast<DWORD>(GetWindowsDirectoryA(buffer, size)); });
    if (EqualNoCase(name, "tempdir"))
        return TwoCallValue([](char* buffer, DWORD size) { return GetTempPathA(size, buffer); });
    return TwoCallValue(
        [&name](char* buffer, DWORD size) { return GetEnvironmentVariableA(name.c_str(), buffer, size); });
}

HKEY RootKeyOf(const std::string& path, size_t& prefixLength) {
    for (const RootKeyPrefix* entry = Threat().RootKeyPrefixes; entry != nullptr && entry->Root != nullptr; ++entry) {
        size_t length = std::strlen(entry->Prefix);
        if (path.compare(0, length, entry->Prefix) == 0) {
            prefixLength = length;
            return entry->Root;
        }
    }
    return nullptr;
}

// The data of the registry value that `path` names, whatever its type; the byte count the query
// reports is the value's size.
std::optional<std::string> RegistryValue(const std::string& path) {
    size_t firstSlash = path.find('\\');
    size_t prefixLength = 0;
    if (firstSlash == std::string::npos) return std::nullopt;
    HKEY root = RootKeyOf(path, prefixLength);
    if (root == nullptr) return std::nullopt;
    size_t lastSlash = path.rfind('\\');
    std::string keyPath = lastSlash > firstSlash ? path.substr(firstSlash + 1, lastSlash - firstSlash - 1) : "";
    std::string valueName = path.substr(lastSlash + 1);
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::string> value = TwoCallValue([&](char* buffer, DWORD size) -> DWORD {
        DWORD type = 0;
        DWORD bytes = size;
        LONG result = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
        return result == ERROR_SUCCESS ? bytes : 0;
    });
    RegCloseKey(key);
    return value;
}

std::optional<std::string> MacroValue(const std::string& text, const Macro& macro) {
    std::string inner = ExpandInner(text.substr(macro.span.open + 1, macro.span.close - macro.span.open - 1));
    return macro.percent ? PercentValue(inner) : RegistryValue(inner);
}

// The expansion of `text`, or nothing when a macro in it has no value. The text before the last
// macro is expanded by the same rule, so a macro without a value anywhere fails the whole text.
std::optional<std::string> ExpandText(const std::string& text) {
    std::optional<Macro> macro = ChooseLastMacro(text);
    if (!macro) return text;
    std::optional<std::string> value = MacroValue(text, *macro);
    if (!value) return std::nullopt;
    std::string expanded;
    if (macro->span.open > 0) {
        std::optional<std::string> before = ExpandText(text.substr(0, macro->span.open));
        if (!before) return std::nullopt;
        expanded = std::move(*before);
    }
    expanded += *value;
    expanded.append(text, macro->span.close + 1);
    return expanded;
}

}  // namespace

DWORD ExpandPathMacros(const char* source, char* output, DWORD outputSize) {
    if (source == nullptr || *source == '\0') return 0;
    try {
        std::optional<std::string> expanded = ExpandText(source);
        if (!expanded) return 0;
        // Built aside and copied whole, so that a short output is never written in part.
        if (output == nullptr || expanded->size() > outputSize) return static_cast<DWORD>(expanded->size());
        std::memcpy(output, expanded->c_str(), expanded->size() + 1);
        // A value with a zero byte inside ends the string early, and the second call then
        // disagrees with the first.
        return static_cast<DWORD>(std::strlen(output));
    } catch (...) {
        return 0;
    }
}

void ExpandSystemDirPrefix(const char* source, char* output) {
    size_t sourceLength = std::strlen(source);
    if (sourceLength <= kSystemDirPrefixLimit) {
        std::memcpy(output, source, sourceLength + 1);
    } else {
        output[0] = '\0';
    }
    struct Prefix {
        const char* text;
        bool system;
    };
    const Prefix prefixes[] = {{"%system%\\", true}, {"%windir%\\", false}, {"%windows%\\", false}};
    for (const Prefix& prefix : prefixes) {
        if (!StartsWithNoCase(source, prefix.text)) continue;
        char directory[kSystemDirPrefixLimit + 2] = {};
        UINT length = prefix.system ? GetSystemDirectoryA(directory, kSystemDirPrefixLimit)
                                    : GetWindowsDirectoryA(directory, kSystemDirPrefixLimit);
        if (length == 0 || length >= kSystemDirPrefixLimit) return;
        if (directory[length - 1] != '\\') directory[length++] = '\\';
        size_t prefixLength = std::strlen(prefix.text);
        if (sourceLength - prefixLength + length > kSystemDirPrefixLimit) {
            output[0] = '\0';
            return;
        }
        std::strcpy(output, directory);
        std::strcat(output, source + prefixLength);
        return;
    }
}
