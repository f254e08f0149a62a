#include "files/PathForm.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "app/RemovalState.h"
#include "files/FileText.h"
#include "platform/Platform.h"

namespace {

constexpr int kDisplayLimit = 260;

template <typename Char>
unsigned Upper(Char c) {
    auto code = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
    if ((code >= 'a' && code <= 'z') || (code >= 0xE0 && code <= 0xFE && code != 0xF7)) return code - 0x20;
    return code;
}

// Converts `count` wide characters and appends them at output[length] if they fit.
int AppendAnsi(const WCHAR* text, int count, char* output, int outputSize, int length, bool& fits) {
    if (count <= 0) return length;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (fits && output != nullptr && length + bytes < outputSize)
        WideCharToMultiByte(CP_ACP, 0, text, count, output + length, bytes, nullptr, nullptr);
    else
        fits = false;
    return length + bytes;
}

}  // namespace

std::string WithControlCharactersShown(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            static const char kDigits[] = "0123456789ABCDEF";
            shown += '<';
            shown += kDigits[code >> 4];
            shown += kDigits[code & 0x0F];
            shown += '>';
        } else {
            shown += c;
        }
    }
    return shown;
}

int ShowControlCharacters(char* text, int outputSize) {
    const std::string shown = WithControlCharactersShown(text);
    const size_t kept = std::min(shown.size(), static_cast<size_t>(outputSize) - 1);
    std::memcpy(text, shown.data(), kept);
    text[kept] = '\0';
    return static_cast<int>(shown.size());
}

template <typename Char>
int CheckPathForm(const Char* path) {
    FileApi<Char>& api = FileText<Char>::Api();
    if (api.IsBadStringPtr(path, static_cast<UINT_PTR>(MaxPathLength))) return -1;
    size_t length = api.StringLength(path);
    if (!PlatformFlags.IsNT) return length <= static_cast<size_t>(MaxPathLength) ? 0 : -1;
    bool prefixed = HasLongPathPrefix(path);
    for (size_t at = prefixed ? 1 : 0; at + kLongPathPrefixLength <= length; ++at)
        if (HasLongPathPrefix(path + at)) return -1;
    if (prefixed) return length <= static_cast<size_t>(MaxPathLength) ? 0 : -1;
    return length + kLongPathPrefixLength <= static_cast<size_t>(MaxPathLength) ? 1 : -1;
}

int MakeDisplayPath(const WCHAR* path, char* output, int outputSize, int limit) {
    int length = 0;
    while (path[length] != 0) ++length;
    static const WCHAR kEllipsis[] = {'.', '.', '.'};
    bool fits = true;
    int written = 0;
    if (length <= limit) {
        written = AppendAnsi(path, length, output, outputSize, 0, fits);
    } else {
        int last = length;
        while (last > 0 && path[last - 1] != '\\') --last;
        if (last > 0) --last;  // the last component keeps its backslash
        int lastLength = length - last;
        if (lastLength + 3 < limit) {
            int head = limit - lastLength - 3;
            if (path[head] == '\\') --head;
            written = AppendAnsi(path, head, output, outputSize, 0, fits);
            written = AppendAnsi(kEllipsis, 3, output, outputSize, written, fits);
            written = AppendAnsi(path + last, lastLength, output, outputSize, written, fits);
        } else {
            written = AppendAnsi(kEllipsis, 3, output, outputSize, 0, fits);
            written = AppendAnsi(path + last, limit - 3, output, outputSize, written, fits);
        }
    }
    if (fits && output != nullptr && written < outputSize) output[written] = '\0';
    return written;
}

template <>
int DisplayPathOf<WCHAR>(const WCHAR* path, char* output, int outputSize) {
    bool prefixed = HasLongPathPrefix(path);
    int length = MakeDisplayPath(prefixed ? path + kLongPathPrefixLength : path, output, outputSize, kDisplayLimit);
    if (output == nullptr || length >= outputSize) return length;
    return ShowControlCharacters(output, outputSize);
}

template <>
int DisplayPathOf<char>(const char* path, char* output, int outputSize) {
    size_t length = std::strlen(path);
    if (outputSize <= 0) return static_cast<int>(length);
    size_t copied = length < static_cast<size_t>(outputSize) ? length : static_cast<size_t>(outputSize) - 1;
    std::memcpy(output, path, copied);
    output[copied] = '\0';
    const int shown = ShowControlCharacters(output, outputSize);
    return static_cast<int>(length) + shown - static_cast<int>(copied);
}

template <typename Char>
bool StartsWithNoCase(const Char* text, size_t textLength, const Char* prefix, size_t prefixLength) {
    if (textLength < prefixLength) return false;
    for (size_t i = 0; i < prefixLength; ++i)
        if (Upper(text[i]) != Upper(prefix[i])) return false;
    return true;
}

template int CheckPathForm<char>(const char* path);
template int CheckPathForm<WCHAR>(const WCHAR* path);
template bool StartsWithNoCase<char>(const char*, size_t, const char*, size_t);
template bool StartsWithNoCase<WCHAR>(const WCHAR*, size_t, const WCHAR*, size_t);
