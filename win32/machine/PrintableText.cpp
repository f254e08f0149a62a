#include "machine/PrintableText.h"

namespace win32 {

std::string PrintableText(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) c = '?';
    }
    return shown;
}

}  // namespace win32
