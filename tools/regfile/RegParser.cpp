#include "regfile/RegParser.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "hive/TextEncoding.h"
#include "regfile/RegFileError.h"

namespace regfile {
namespace {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;

enum class Format { Regedit4, Version5 };

[[noreturn]] void Fail(int line, const std::string& detail) {
    throw RegFileError("line " + std::to_string(line) + ": " + detail, line);
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    text = TrimLeft(text);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct PhysicalLine {
    std::string_view text;
    int number;
};

std::vector<PhysicalLine> SplitLines(std::string_view text) {
    std::vector<PhysicalLine> lines;
    int number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(start), number});
            break;
        }
        lines.push_back({text.substr(start, end - start), number++});
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// Where the text of a line stops counting (";" outside a quoted string) and whether a quoted
// string is still open there.
struct LineEnd {
    std::size_t contentEnd;
    bool insideQuotes;
};

LineEnd FindLineEnd(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            return {i, false};
        }
    }
    return {text.size(), quoted};
}

// A value written over several lines joined into one, remembering where each line starts so
// that errors name the line that holds the fault.
class LogicalLine {
public:
    void Append(std::string_view text, int line) {
        starts_.emplace_back(text_.size(), line);
        text_.append(text);
    }
    void Truncate(std::size_t size) { text_.resize(size); }
    const std::string& Text() const { return text_; }
    int FirstLine() const { return starts_.front().second; }
    int LineAt(std::size_t offset) const {
        int line = starts_.front().second;
        for (const auto& [start, number] : starts_) {
            if (start <= offset) line = number;
        }
        return line;
    }

private:
    std::string text_;
    std::vector<std::pair<std::size_t, int>> starts_;
};

// Reads one value line: "name"=data.
class ValueParser {
public:
    ValueParser(const LogicalLine& line, Format format) : line_(line), text_(line.Text()), format_(format) {}

    RegRecord Parse(const std::string& keyPath) {
        RegRecord record;
        record.keyPath = keyPath;
        record.line = line_.FirstLine();
        if (Peek() == '@') {
            ++position_;
        } else {
            record.valueName = QuotedString();
        }
        SkipSpaces();
        if (Peek() != '=') FailHere("expected = after the value name");
        ++position_;
        SkipSpaces();
        ParseData(record);
        return record;
    }

private:
    char Peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
    bool AtEnd() const { return position_ >= text_.size(); }
    void SkipSpaces() {
        while (!AtEnd() && IsSpace(text_[position_])) ++position_;
    }
    std::string_view Rest() const { return std::string_view(text_).substr(position_); }

    [[noreturn]] void FailAt(std::size_t offset, const std::string& detail) const { Fail(line_.LineAt(offset), detail); }
    [[noreturn]] void FailHere(const std::string& detail) const { FailAt(position_, detail); }

    void ExpectEnd() {
        SkipSpaces();
        if (!AtEnd() && Peek() != ';') FailHere("unexpected text after the value: " + Quoted(Rest()));
    }

    std::string QuotedString() {
        const std::size_t opening = position_;
        if (Peek() != '"') FailHere("expected a quoted name or @ at " + Quoted(Rest()));
        ++position_;
        std::string result;
        for (;;) {
            if (AtEnd()) FailAt(opening, "a quoted string has no closing quote");
            const char c = text_[position_++];
            if (c == '"') return result;
            if (c != '\\') {
                result.push_back(c);
                continue;
            }
            if (AtEnd()) FailAt(opening, "a quoted string has no closing quote");
            const char escaped = text_[position_];
            if (escaped != '\\' && escaped != '"') {
                FailAt(position_ - 1, std::string("unknown escape \\") + escaped +
                                          " in a string (write \\\\ for a backslash, \\\" for a quote)");
            }
            result.push_back(escaped);
            ++position_;
        }
    }

    void ParseData(RegRecord& record) {
        if (Peek() == '-') {
            ++position_;
            ExpectEnd();
            record.action = RegAction::DeleteValue;
            return;
        }
        record.action = RegAction::SetValue;
        if (Peek() == '"') {
            const std::string text = QuotedString();
            ExpectEnd();
            record.type = kRegSz;
            record.data = WithTerminator(win32::hive::Utf8ToUtf16(text));
        } else if (StartsWithNoCase(Rest(), "dword:")) {
            position_ += 6;
            record.type = kRegDword;
            record.data = Dword();
        } else if (StartsWithNoCase(Rest(), "hex:")) {
            position_ += 4;
            record.type = kRegBinary;
            record.data = HexBytes();
        } else if (StartsWithNoCase(Rest(), "hex(")) {
            position_ += 4;
            record.type = TypeNumber();
            record.data = HexBytes();
            const bool stringType =
                record.type == kRegSz || record.type == kRegExpandSz || record.type == kRegMultiSz;
            if (format_ == Format::Regedit4 && stringType) {
                const std::string narrow(record.data.begin(), record.data.end());
                record.data = win32::hive::Utf16ToLittleEndian(win32::hive::Cp1252ToUtf16(narrow));
            }
        } else {
            FailHere("unknown kind of value " + Quoted(Rest()) +
                     " (expected \"text\", dword:, hex:, hex(N): or -)");
        }
    }

    static std::vector<std::uint8_t> WithTerminator(std::u16string text) {
        text.push_back(u'\0');
        return win32::hive::Utf16ToLittleEndian(text);
    }

    std::vector<std::uint8_t> Dword() {
        const std::size_t start = position_;
        const std::size_t end = FindLineEnd(Rest()).contentEnd + position_;
        const std::string_view digits = Trim(std::string_view(text_).substr(start, end - start));
        const bool valid = !digits.empty() && digits.size() <= 8 &&
                           std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; });
        if (!valid) FailAt(start, "dword: needs 1 to 8 hex digits, not " + Quoted(digits));
        std::uint32_t value = 0;
        for (char c : digits) value = (value << 4) | static_cast<std::uint32_t>(HexDigit(c));
        position_ = end;
        return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    }

    std::uint32_t TypeNumber() {
        const std::size_t start = position_;
        const std::size_t close = text_.find(')', position_);
        if (close == std::string::npos || close + 1 >= text_.size() || text_[close + 1] != ':') {
            FailAt(start, "hex( must be followed by a hex type number and \"):\"");
        }
        const std::string_view digits = std::string_view(text_).substr(start, close - start);
        const bool valid = !digits.empty() && digits.size() <= 8 &&
                           std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; });
        if (!valid) FailAt(start, "hex(" + std::string(digits) + ") does not give a type as 1 to 8 hex digits");
        std::uint32_t type = 0;
        for (char c : digits) type = (type << 4) | static_cast<std::uint32_t>(HexDigit(c));
        position_ = close + 2;
        return type;
    }

    std::vector<std::uint8_t> HexBytes() {
        const std::size_t end = FindLineEnd(Rest()).contentEnd + position_;
        std::vector<std::uint8_t> bytes;
        if (Trim(std::string_view(text_).substr(position_, end - position_)).empty()) {
            position_ = end;
            return bytes;
        }
        while (position_ <= end) {
            std::size_t comma = text_.find(',', position_);
            if (comma == std::string::npos || comma > end) comma = end;
            const std::string_view item = Trim(std::string_view(text_).substr(position_, comma - position_));
            const bool valid = !item.empty() && item.size() <= 2 &&
                               std::all_of(item.begin(), item.end(), [](char c) { return HexDigit(c) >= 0; });
            if (!valid) {
                FailAt(position_, item.empty() ? "a hex list has an empty entry between commas"
                                               : Quoted(item) + " is not a hex byte (two hex digits)");
            }
            std::uint8_t byte = 0;
            for (char c : item) byte = static_cast<std::uint8_t>((byte << 4) | HexDigit(c));
            bytes.push_back(byte);
            position_ = comma + 1;
        }
        position_ = end;
        return bytes;
    }

    const LogicalLine& line_;
    const std::string& text_;
    Format format_;
    std::size_t position_ = 0;
};

Format ParseHeader(const PhysicalLine& line) {
    const std::string_view header = Trim(line.text);
    if (header == "REGEDIT4") return Format::Regedit4;
    if (header == "Windows Registry Editor Version 5.00") return Format::Version5;
    Fail(line.number, "a .reg file starts with REGEDIT4 or \"Windows Registry Editor Version 5.00\", not " +
                          Quoted(header));
}

RegRecord ParseSection(const PhysicalLine& line, std::string_view text) {
    const std::size_t close = text.rfind(']');
    if (close == std::string_view::npos) Fail(line.number, "the key name has no closing ]");
    const std::string_view after = Trim(text.substr(close + 1));
    if (!after.empty() && after.front() != ';') {
        Fail(line.number, "unexpected text after the key name: " + Quoted(after));
    }
    std::string_view path = text.substr(1, close - 1);
    RegRecord record;
    record.line = line.number;
    record.action = RegAction::CreateKey;
    if (!path.empty() && path.front() == '-') {
        record.action = RegAction::DeleteKey;
        path.remove_prefix(1);
    }
    if (path.empty()) Fail(line.number, "the key name is empty");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::size_t length = (end == std::string_view::npos ? path.size() : end) - start;
        if (length == 0) Fail(line.number, "the key path " + Quoted(path) + " has an empty key name");
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    record.keyPath = std::string(path);
    return record;
}

}  // namespace

std::vector<RegRecord> ParseRegText(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::vector<PhysicalLine> lines = SplitLines(text);

    std::size_t index = 0;
    while (index < lines.size() && Trim(lines[index].text).empty()) ++index;
    if (index == lines.size()) Fail(1, "the file is empty; a .reg file starts with REGEDIT4 or a version 5.00 header");
    const Format format = ParseHeader(lines[index++]);

    std::vector<RegRecord> records;
    std::optional<RegRecord> section;
    for (; index < lines.size(); ++index) {
        const PhysicalLine& line = lines[index];
        const std::string_view text = TrimLeft(line.text);
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            section = ParseSection(line, text);
            records.push_back(*section);
            continue;
        }
        if (text.front() != '"' && text.front() != '@') {
            Fail(line.number, "unexpected text " + Quoted(Trim(text)) +
                                  " (a line holds [key], \"name\"=value, @=value or a ; comment)");
        }
        if (!section) Fail(line.number, "a value comes before the first [key] section");
        if (section->action == RegAction::DeleteKey) {
            Fail(line.number, "a value under [-" + section->keyPath + "], which deletes the key (line " +
                                  std::to_string(section->line) + ")");
        }

        LogicalLine logical;
        logical.Append(text, line.number);
        for (;;) {
            const LineEnd end = FindLineEnd(logical.Text());
            const std::string_view content = Trim(std::string_view(logical.Text()).substr(0, end.contentEnd));
            if (end.insideQuotes || content.empty() || content.back() != '\\') break;
            if (index + 1 == lines.size()) Fail(line.number, "the value continues past the end of the file");
            logical.Truncate(static_cast<std::size_t>(&content.back() - logical.Text().data()));
            ++index;
            logical.Append(TrimLeft(lines[index].text), lines[index].number);
        }
        records.push_back(ValueParser(logical, format).Parse(section->keyPath));
    }
    return records;
}

}  // namespace regfile
