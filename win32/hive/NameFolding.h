// Registry names compare without regard to case, as Windows compares them: both names are
// upcased character by character. The table covers ASCII and Latin-1, which is all the names
// this layer meets.
#pragma once

#include <string>
#include <string_view>

namespace win32::hive {

char32_t UpcaseNameCharacter(char32_t c);
// The upcased UTF-8 form of a name: two names are equal when their folded forms are.
std::string FoldName(std::string_view utf8Name);
bool NamesEqual(std::string_view utf8A, std::string_view utf8B);

}  // namespace win32::hive
