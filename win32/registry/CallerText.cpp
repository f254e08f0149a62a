#include "registry/CallerText.h"

#include <string_view>

#include "hive/TextEncoding.h"

namespace win32 {

std::string AnsiName(LPCSTR text) { return text == nullptr ? std::string() : hive::Cp1252ToUtf8(text); }

std::string WideName(LPCWSTR text) {
    if (text == nullptr) return {};
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return hive::Utf16ToUtf8(std::u16string_view(text, length));
}

}  // namespace win32
