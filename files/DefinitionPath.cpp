#include "files/DefinitionPath.h"

#include "platform/PathMacros.h"

bool ExpandDefinitionPath(const char* source, std::string& expanded) {
    DWORD length = ExpandPathMacros(source, nullptr, 0);
    if (length == 0) return false;
    expanded.assign(length + 1, '\0');
    if (ExpandPathMacros(source, expanded.data(), length) != length) return false;
    expanded.resize(length);
    return true;
}

bool ToPlatformText(const std::string& text, std::string& converted) {
    converted = text;
    return true;
}

bool ToPlatformText(const std::string& text, std::basic_string<WCHAR>& converted) {
    converted.assign(text.size() + 1, 0);
    if (text.empty()) {
        converted.clear();
        return true;
    }
    int widened = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), converted.data(),
                                      static_cast<int>(converted.size()));
    if (widened == 0) return false;
    converted.resize(static_cast<size_t>(widened));
    return true;
}
