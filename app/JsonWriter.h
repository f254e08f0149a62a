// A JSON document written in one pass, for programs that read what a run did. The document is
// ASCII throughout: the engine's strings are text in the ANSI code page of Windows, and every
// character of theirs beyond ASCII is written as \u escapes of its UTF-16 code units, so that a
// reader needs to know no code page. Control characters, quotes and backslashes are escaped.
#pragma once

#include <string>
#include <vector>

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the open object.
    void Key(const char* name);
    void String(const std::string& text);
    void Number(long long value);
    void Boolean(bool value);

    // Member shorthands.
    void Member(const char* name, const std::string& text);
    void Member(const char* name, long long value);
    void MemberBoolean(const char* name, bool value);

    // The document so far, ending with a line end once the outermost value is closed.
    const std::string& Text() const { return text_; }

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void NewLine();
    void Quoted(const std::string& text);

    std::string text_;
    std::vector<bool> levelHasMembers_;
    bool afterKey_ = false;
};
