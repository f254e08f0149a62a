#include "platform/WideText.h"

#include <cstdarg>
#include <cstdio>

std::size_t WideLength(const WCHAR* text) {
    const WCHAR* end = text;
    while (*end != 0) ++end;
    return static_cast<std::size_t>(end - text);
}

WCHAR* WideAppend(WCHAR* destination, const WCHAR* source) {
    WCHAR* end = destination + WideLength(destination);
    while ((*end++ = *source++) != 0) {
    }
    return destination;
}

int WideCompare(const WCHAR* a, const WCHAR* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(static_cast<unsigned>(*a)) - static_cast<int>(static_cast<unsigned>(*b));
}

int WideFormat(WCHAR* destination, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WCHAR* out = destination;
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != '%' || p[1] == 0) {
            *out++ = *p;
            continue;
        }
        ++p;
        if (*p == 's') {
            for (const WCHAR* text = va_arg(arguments, const WCHAR*); *text != 0; ++text) *out++ = *text;
        } else if (*p == 'S') {
            // An ANSI string, as the wide formatted print of the C library reads "%S".
            for (const char* text = va_arg(arguments, const char*); *text != 0; ++text)
                *out++ = static_cast<WCHAR>(static_cast<unsigned char>(*text));
        } else if (*p == 'd') {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", va_arg(arguments, int));
            for (const char* digit = digits; *digit != 0; ++digit) *out++ = static_cast<WCHAR>(*digit);
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
    va_end(arguments);
    return static_cast<int>(out - destination);
}
