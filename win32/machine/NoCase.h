// Comparison of names without regard to case, as Windows compares file and registry names.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

char UpperAscii(char c);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view text);

struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

}  // namespace win32
