// The text of a profile (.INI) file: lines before the first section, then sections of lines.
// Names of sections and keys compare without regard to case, as Windows compares them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win32 {

class ProfileText {
public:
    static ProfileText Parse(const std::string& text);
    std::string Text() const;  // lines end with "\r\n"

    std::vector<std::string> SectionNames() const;
    // The keys of a section, in order; nothing when there is no such section.
    std::optional<std::vector<std::string>> Keys(const std::string& section) const;
    // The value of the first line of the key: blanks around it and one pair of quotes removed.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    // The section's lines without comments and blank lines, each without surrounding blanks.
    std::optional<std::vector<std::string>> SectionLines(const std::string& section) const;

    // Replaces the first line of the key, or adds one at the end of the section (made if missing).
    void SetValue(const std::string& section, const std::string& key, const std::string& value);
    void RemoveKey(const std::string& section, const std::string& key);
    void RemoveSection(const std::string& section);
    // The section's lines become `lines` (the section is made if missing).
    void ReplaceSection(const std::string& section, const std::vector<std::string>& lines);

private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;
    };
    Section* Find(const std::string& name);
    const Section* Find(const std::string& name) const;

    std::vector<std::string> preamble_;
    std::vector<Section> sections_;
};

}  // namespace win32
