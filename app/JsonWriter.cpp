#include "app/JsonWriter.h"

#include <cstdio>

#include "win32api.h"

namespace {

void AppendEscape(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", unit & 0xFFFF);
    out += escape;
}

void AppendAscii(std::string& out, char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        AppendEscape(out, static_cast<unsigned char>(c));
    } else {
        out += c;
    }
}

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Text with characters beyond ASCII goes through UTF-16: each code unit of them becomes one
// escape, a character beyond the first plane the two of its surrogate pair. Text that the code
// page cannot convert keeps its ASCII, and each other byte becomes the replacement character.
void AppendConverted(std::string& out, const std::string& text) {
    const int length = static_cast<int>(text.size());
    int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(units > 0 ? units : 0));
    if (units <= 0 || MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), units) != units) {
        for (char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                AppendEscape(out, 0xFFFD);
            } else {
                AppendAscii(out, c);
            }
        }
        return;
    }
    for (WCHAR unit : wide) {
        if (static_cast<unsigned>(unit) < 0x80) {
            AppendAscii(out, static_cast<char>(unit));
        } else {
            AppendEscape(out, static_cast<unsigned>(unit));
        }
    }
}

}  // namespace

void JsonWriter::NewLine() {
    text_ += '\n';
    text_.append(levelHasMembers_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levelHasMembers_.empty()) return;
    if (levelHasMembers_.back()) text_ += ',';
    levelHasMembers_.back() = true;
    NewLine();
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    text_ += bracket;
    levelHasMembers_.push_back(false);
}

void JsonWriter::Close(char bracket) {
    bool hadMembers = levelHasMembers_.back();
    levelHasMembers_.pop_back();
    if (hadMembers) NewLine();
    text_ += bracket;
    if (levelHasMembers_.empty()) text_ += '\n';
}

void JsonWriter::BeginObject() { Open('{'); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() { Open('['); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Quoted(const std::string& text) {
    text_ += '"';
    if (IsAscii(text)) {
        for (char c : text) AppendAscii(text_, c);
    } else {
        AppendConverted(text_, text);
    }
    text_ += '"';
}

void JsonWriter::Key(const char* name) {
    BeforeValue();
    Quoted(name);
    text_ += ": ";
    afterKey_ = true;
}

void JsonWriter::String(const std::string& text) {
    BeforeValue();
    Quoted(text);
}

void JsonWriter::Number(long long value) {
    BeforeValue();
    text_ += std::to_string(value);
}

void JsonWriter::Boolean(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
}

void JsonWriter::Member(const char* name, const std::string& text) {
    Key(name);
    String(text);
}

void JsonWriter::Member(const char* name, long long value) {
    Key(name);
    Number(value);
}

void JsonWriter::MemberBoolean(const char* name, bool value) {
    Key(name);
    Boolean(value);
}
