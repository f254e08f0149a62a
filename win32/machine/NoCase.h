// Comparison of names without regard to case, as Windows compares file and registry names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view text);

// Orders by the capitalised characters, compared as `char` (so on most hosts bytes from 0x80 come
// before the ASCII ones).
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Sorts `names` as NoCaseLess does, and names that differ only in case by their bytes, so that a
// folder's order does not depend on the order in which the host happened to list it.
void SortNoCase(std::vector<std::string>& names);

}  // namespace win32
