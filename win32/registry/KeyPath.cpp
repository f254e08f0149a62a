#include "registry/KeyPath.h"

#include <array>

#include "hive/NameFolding.h"
#include "win32/registry.h"

namespace win32 {
namespace {

struct Root {
    HKEY handle;
    const char* name;
};

std::array<Root, 7> Roots() {
    return {{
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, "HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
        {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
        {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
    }};
}

std::vector<std::string> SplitOnBackslash(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\\', start);
        names.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return names;
        start = end + 1;
    }
}

}  // namespace

std::optional<std::string> CanonicalRootName(std::string_view name) {
    for (const Root& root : Roots()) {
        if (hive::NamesEqual(name, root.name)) return std::string(root.name);
    }
    return std::nullopt;
}

std::optional<std::string> PredefinedRootName(HKEY key) {
    for (const Root& root : Roots()) {
        if (root.handle == key) return std::string(root.name);
    }
    return std::nullopt;
}

std::optional<KeyPath> ParseKeyPath(std::string_view text) {
    KeyPath path = SplitOnBackslash(text);
    std::optional<std::string> root = CanonicalRootName(path.front());
    if (!root) return std::nullopt;
    path.front() = *root;
    for (const std::string& name : path) {
        if (name.empty()) return std::nullopt;
    }
    return path;
}

std::string JoinKeyPath(const KeyPath& path) {
    std::string text;
    for (const std::string& name : path) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    return text;
}

std::optional<std::vector<std::string>> SplitSubKey(std::string_view subKey) {
    if (!subKey.empty() && subKey.front() == '\\') return std::nullopt;
    std::vector<std::string> names;
    for (std::string& name : SplitOnBackslash(subKey)) {
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

bool PathStartsWith(const KeyPath& path, const KeyPath& prefix) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!hive::NamesEqual(path[i], prefix[i])) return false;
    }
    return true;
}

bool PathsEqual(const KeyPath& a, const KeyPath& b) { return a.size() == b.size() && PathStartsWith(a, b); }

}  // namespace win32
