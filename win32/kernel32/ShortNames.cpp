#include "kernel32/ShortNames.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "machine/Machine.h"
#include "machine/NoCase.h"

namespace win32 {
namespace {

bool IsShortNameCharacter(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte <= 0x20) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool ValidPart(std::string_view part, size_t longest, ShortNameRule rule) {
    if (part.size() > longest) return false;
    for (char c : part) {
        if (!IsShortNameCharacter(c)) return false;
        if (rule == ShortNameRule::Fat && c >= 'a' && c <= 'z') return false;
    }
    return true;
}

bool IsValidShortName(const std::string& name, ShortNameRule rule) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return !name.empty() && ValidPart(name, 8, rule);
    if (dot == 0 || name.find('.', dot + 1) != std::string::npos || dot + 1 == name.size()) return false;
    return ValidPart(std::string_view(name).substr(0, dot), 8, rule) &&
           ValidPart(std::string_view(name).substr(dot + 1), 3, rule);
}

// The characters a short name keeps of `part`: capitals, without blanks and periods, with '_'
// for what a short name cannot hold.
std::string ShortNameCharacters(std::string_view part) {
    std::string kept;
    for (size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == ' ' || c == '.') continue;
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0) {
            // A character of several UTF-8 bytes stands for one character.
            while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
            kept.push_back('_');
            continue;
        }
        kept.push_back(IsShortNameCharacter(c) ? UpperAscii(c) : '_');
    }
    return kept;
}

// The numbers already taken, by the first six characters of the base and the extension: names
// that agree in them try the same candidates, and a folder may hold thousands of such names.
using TakenNumbers = std::map<std::string, unsigned>;

std::string Generate(const std::string& name, const std::set<std::string>& used, TakenNumbers& taken) {
    size_t first = name.find_first_not_of('.');
    size_t dot = name.rfind('.');
    bool hasExtension = first != std::string::npos && dot != std::string::npos && dot > first;
    std::string base = ShortNameCharacters(std::string_view(name).substr(0, hasExtension ? dot : name.size()));
    std::string extension = hasExtension ? ShortNameCharacters(std::string_view(name).substr(dot + 1)) : "";
    if (extension.size() > 3) extension.resize(3);
    if (base.empty()) base = "_";
    unsigned& last = taken[base.substr(0, 6) + "." + extension];
    for (unsigned number = last + 1; number < 1000000; ++number) {
        std::string suffix = "~" + std::to_string(number);
        std::string candidate = base.substr(0, std::min<size_t>(6, 8 - suffix.size())) + suffix;
        if (!extension.empty()) candidate += "." + extension;
        last = number;
        if (!used.contains(candidate)) return candidate;
    }
    return {};
}

}  // namespace

ShortNameRule CurrentShortNameRule() {
    return CurrentMachine().Config().version.IsNT() ? ShortNameRule::Ntfs : ShortNameRule::Fat;
}

bool IsOwnShortName(const std::string& name, ShortNameRule rule) {
    return name == "." || name == ".." || IsValidShortName(name, rule);
}

std::vector<std::string> MakeShortNames(const std::vector<std::string>& names, ShortNameRule rule) {
    std::set<std::string> used;
    for (const std::string& name : names)
        if (IsValidShortName(name, ShortNameRule::Ntfs)) used.insert(ToUpperAscii(name));
    std::vector<std::string> shortNames(names.size());
    TakenNumbers taken;
    for (size_t i = 0; i < names.size(); ++i) {
        if (IsOwnShortName(names[i], rule)) continue;
        if (IsValidShortName(names[i], ShortNameRule::Ntfs)) {
            shortNames[i] = ToUpperAscii(names[i]);  // a lower-case 8.3 name on FAT
            continue;
        }
        shortNames[i] = Generate(names[i], used, taken);
        used.insert(shortNames[i]);
    }
    return shortNames;
}

std::optional<std::string> LongNameOf(std::vector<std::string> names, const std::string& shortName) {
    // Numbered in the order in which the folder is listed, that of the capitalised names.
    std::sort(names.begin(), names.end(), NoCaseLess());
    std::vector<std::string> shortNames = MakeShortNames(names, ShortNameRule::Ntfs);
    for (size_t i = 0; i < names.size(); ++i)
        if (!shortNames[i].empty() && EqualNoCase(shortNames[i], shortName)) return names[i];
    return std::nullopt;
}

}  // namespace win32
