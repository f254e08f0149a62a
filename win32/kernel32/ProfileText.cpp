#include "kernel32/ProfileText.h"

#include <algorithm>

#include "machine/NoCase.h"

namespace win32 {
namespace {

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsComment(const std::string& trimmed) { return trimmed.empty() || trimmed[0] == ';'; }

// The key of a "key=value" line, or nothing.
std::optional<std::string> KeyOf(const std::string& line) {
    std::string trimmed = Trim(line);
    size_t equals = trimmed.find('=');
    if (IsComment(trimmed) || equals == std::string::npos) return std::nullopt;
    return Trim(trimmed.substr(0, equals));
}

}  // namespace

ProfileText ProfileText::Parse(const std::string& text) {
    ProfileText profile;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] == '[') {
            size_t close = trimmed.find(']');
            profile.sections_.push_back(Section{Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            continue;
        }
        (profile.sections_.empty() ? profile.preamble_ : profile.sections_.back().lines).push_back(line);
    }
    return profile;
}

std::string ProfileText::Text() const {
    std::string text;
    for (const std::string& line : preamble_) text += line + "\r\n";
    for (const Section& section : sections_) {
        text += "[" + section.name + "]\r\n";
        for (const std::string& line : section.lines) text += line + "\r\n";
    }
    return text;
}

ProfileText::Section* ProfileText::Find(const std::string& name) {
    for (Section& section : sections_)
        if (EqualNoCase(section.name, name)) return &section;
    return nullptr;
}

const ProfileText::Section* ProfileText::Find(const std::string& name) const {
    return const_cast<ProfileText*>(this)->Find(name);
}

std::vector<std::string> ProfileText::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) names.push_back(section.name);
    return names;
}

std::optional<std::vector<std::string>> ProfileText::Keys(const std::string& section) const {
    const Section* found = Find(section);
    if (found == nullptr) return std::nullopt;
    std::vector<std::string> keys;
    for (const std::string& line : found->lines)
        if (std::optional<std::string> key = KeyOf(line)) keys.push_back(*key);
    return keys;
}

std::optional<std::string> ProfileText::Value(const std::string& section, const std::string& key) const {
    const Section* found = Find(section);
    if (found == nullptr) return std::nullopt;
    for (const std::string& line : found->lines) {
        std::optional<std::string> lineKey = KeyOf(line);
        if (!lineKey || !EqualNoCase(*lineKey, key)) continue;
        std::string value = Trim(line.substr(line.find('=') + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> ProfileText::SectionLines(const std::string& section) const {
    const Section* found = Find(section);
    if (found == nullptr) return std::nullopt;
    std::vector<std::string> lines;
    for (const std::string& line : found->lines) {
        std::string trimmed = Trim(line);
        if (!IsComment(trimmed)) lines.push_back(trimmed);
    }
    return lines;
}

void ProfileText::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    Section* found = Find(section);
    if (found == nullptr) {
        sections_.push_back(Section{section, {}});
        found = &sections_.back();
    }
    for (std::string& line : found->lines) {
        std::optional<std::string> lineKey = KeyOf(line);
        if (lineKey && EqualNoCase(*lineKey, key)) {
            line = *lineKey + "=" + value;
            return;
        }
    }
    // After the section's last line that is not blank, so that a blank line between sections stays.
    auto last = std::find_if(found->lines.rbegin(), found->lines.rend(),
                             [](const std::string& line) { return !Trim(line).empty(); });
    found->lines.insert(last.base(), key + "=" + value);
}

void ProfileText::RemoveKey(const std::string& section, const std::string& key) {
    if (Section* found = Find(section)) {
        auto line = std::find_if(found->lines.begin(), found->lines.end(), [&key](const std::string& text) {
            std::optional<std::string> lineKey = KeyOf(text);
            return lineKey && EqualNoCase(*lineKey, key);
        });
        if (line != found->lines.end()) found->lines.erase(line);
    }
}

void ProfileText::RemoveSection(const std::string& section) {
    std::erase_if(sections_, [&section](const Section& entry) { return EqualNoCase(entry.name, section); });
}

void ProfileText::ReplaceSection(const std::string& section, const std::vector<std::string>& lines) {
    Section* found = Find(section);
    if (found == nullptr) {
        sections_.push_back(Section{section, {}});
        found = &sections_.back();
    }
    found->lines = lines;
}

}  // namespace win32
