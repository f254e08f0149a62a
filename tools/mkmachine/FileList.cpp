#include "tools/mkmachine/FileList.h"

#include <fstream>
#include <stdexcept>

namespace {

std::string Unescape(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result.push_back(text[i]);
            continue;
        }
        char next = text[++i];
        result.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
    }
    return result;
}

std::vector<std::string> SplitWords(const std::string& line, const std::string& where) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) throw std::runtime_error(where + ": a double quote is not closed");
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace

std::vector<FileEntry> ReadFileList(const std::filesystem::path& file) {
    std::ifstream stream(file);
    if (!stream) throw std::runtime_error(file.string() + ": cannot be read");
    std::vector<FileEntry> entries;
    std::string line;
    for (int number = 1; std::getline(stream, line); ++number) {
        std::string where = file.string() + ":" + std::to_string(number);
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.back() == '\r') line.pop_back();
        std::vector<std::string> words = SplitWords(line, where);
        if (words.size() < 2) throw std::runtime_error(where + ": an entry needs a kind and a path");
        FileEntry entry{words[0], words[1], {}, number};
        if (entry.kind != "dir" && entry.kind != "file" && entry.kind != "threat" && entry.kind != "pe")
            throw std::runtime_error(where + ": \"" + entry.kind + "\" is not one of dir, file, threat, pe");
        for (size_t i = 2; i < words.size(); ++i) {
            size_t equals = words[i].find('=');
            if (equals == std::string::npos) {
                entry.options[words[i]] = "";
            } else {
                std::string name = words[i].substr(0, equals);
                std::string value = words[i].substr(equals + 1);
                entry.options[name] = name == "text" ? Unescape(value) : value;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
