#include "hive/NameFolding.h"

#include <algorithm>

#include "hive/TextEncoding.h"

namespace win32::hive {

char32_t UpcaseNameCharacter(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    // Latin-1 small letters à..þ, except the division sign, sit 0x20 above their capitals.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // ÿ's capital lies outside Latin-1.
    if (c == 0xFF) return 0x178;
    return c;
}

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char UpcaseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

}  // namespace

std::string FoldName(std::string_view utf8Name) {
    // Nearly every registry name is ASCII: fold it without decoding.
    if (IsAscii(utf8Name)) {
        std::string folded(utf8Name);
        std::transform(folded.begin(), folded.end(), folded.begin(), UpcaseAscii);
        return folded;
    }
    std::u32string codePoints = DecodeUtf8(utf8Name);
    for (char32_t& c : codePoints) c = UpcaseNameCharacter(c);
    return EncodeUtf8(codePoints);
}

bool NamesEqual(std::string_view utf8A, std::string_view utf8B) {
    if (IsAscii(utf8A) && IsAscii(utf8B)) {
        return std::equal(utf8A.begin(), utf8A.end(), utf8B.begin(), utf8B.end(),
                          [](char a, char b) { return UpcaseAscii(a) == UpcaseAscii(b); });
    }
    return FoldName(utf8A) == FoldName(utf8B);
}

}  // namespace win32::hive
