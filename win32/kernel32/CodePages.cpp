// Conversions between UTF-16 and the code pages the engine uses: the ANSI code page of the
// machine (Windows-1252) and UTF-8.
#include <string>

#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace {

constexpr DWORD kErrorOnInvalid = 0x00000008;  // MB_ERR_INVALID_CHARS

enum class CodePage { Ansi, Utf8, Unknown };

CodePage Known(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == 1252) return CodePage::Ansi;
    if (codePage == CP_UTF8) return CodePage::Utf8;
    return CodePage::Unknown;
}

char AnsiByteOf(char16_t unit, bool& mapped) {
    mapped = true;
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    for (unsigned byte = 0x80; byte < 0xA0; ++byte)
        if (win32::hive::Cp1252ToUnicode(static_cast<unsigned char>(byte)) == unit) return static_cast<char>(byte);
    mapped = false;
    return '?';
}

template <typename Text, typename Out>
int CopyOut(const Text& text, Out* out, int room) {
    auto needed = static_cast<int>(text.size());
    if (room == 0) return needed;
    if (out == nullptr || needed > room) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < needed; ++i) out[i] = static_cast<Out>(text[static_cast<size_t>(i)]);
    return needed;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                               int wideLength) {
    CodePage page = Known(codePage);
    if (page == CodePage::Unknown || multiByte == nullptr || multiByteLength == 0 || multiByteLength < -1 ||
        wideLength < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = multiByteLength == -1 ? std::char_traits<char>::length(multiByte) + 1
                                          : static_cast<size_t>(multiByteLength);
    std::string_view bytes(multiByte, length);
    std::u16string text;
    if (page == CodePage::Ansi) {
        text.reserve(length);
        for (char byte : bytes) text.push_back(win32::hive::Cp1252ToUnicode(static_cast<unsigned char>(byte)));
    } else {
        text = win32::hive::Utf8ToUtf16(bytes);
        if ((flags & kErrorOnInvalid) && text.find(u'\xFFFD') != std::u16string::npos &&
            bytes.find("\xEF\xBF\xBD") == std::string_view::npos) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    }
    return CopyOut(text, wide, wideLength);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR multiByte,
                               int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    CodePage page = Known(codePage);
    if (page == CodePage::Unknown || wide == nullptr || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (page == CodePage::Utf8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(wideLength);
    std::u16string_view units(wide, length);
    std::string text;
    if (page == CodePage::Ansi) {
        bool usedDefault = false;
        for (char16_t unit : units) {
            bool mapped = true;
            char byte = AnsiByteOf(unit, mapped);
            if (!mapped) {
                usedDefault = true;
                if (defaultChar != nullptr) byte = *defaultChar;
            }
            text.push_back(byte);
        }
        if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault;
    } else {
        text = win32::hive::Utf16ToUtf8(units);
    }
    return CopyOut(text, multiByte, multiByteLength);
}

WIN32_EXPORT("KERNEL32.DLL", MultiByteToWideChar);
WIN32_EXPORT("KERNEL32.DLL", WideCharToMultiByte);
