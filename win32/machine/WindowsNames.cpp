#include "machine/WindowsNames.h"

#include <array>
#include <cstdint>

#include "machine/NoCase.h"

namespace win32 {
namespace {

constexpr char32_t kMarkBase = 0xF700;
// Characters no Windows name holds; each is shown marked.
constexpr char kReserved[] = "\\:*?\"<>|";

constexpr bool IsAsciiLetter(unsigned char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

constexpr std::array<bool, 256> kIsReserved = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view(kReserved)) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool IsReserved(unsigned char byte) { return kIsReserved[byte]; }

void AppendMarked(std::string& out, unsigned char byte) {
    const char32_t code = kMarkBase + byte;
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when the bytes there
// are no such sequence (stray, cut short, overlong, a surrogate or past U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool IsMark(char32_t code) { return code >= kMarkBase && code <= kMarkBase + 0xFF; }

// For each byte, whether a name holding it may need marking: a reserved character or part of a
// multi-byte sequence; and for a case twin, also a letter.
constexpr std::array<bool, 256> kMayNeedMark = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[byte] = byte >= 0x80 || kIsReserved[byte];
    return table;
}();

constexpr std::array<bool, 256> kTwinMayNeedMark = [] {
    std::array<bool, 256> table = kMayNeedMark;
    for (int byte = 0; byte < 256; ++byte) table[byte] = table[byte] || IsAsciiLetter(static_cast<unsigned char>(byte));
    return table;
}();

// Whether the name is plain ASCII without reserved characters (and, for a case twin, without
// letters): most names are, and their Windows name is the host name.
bool IsPlain(std::string_view hostName, bool caseTwin) {
    const std::array<bool, 256>& mayNeedMark = caseTwin ? kTwinMayNeedMark : kMayNeedMark;
    for (const char c : hostName)
        if (mayNeedMark[static_cast<unsigned char>(c)]) return false;
    return true;
}

}  // namespace

std::string WindowsNameOf(std::string_view hostName, bool caseTwin) {
    if (IsPlain(hostName, caseTwin)) return std::string(hostName);
    std::string out;
    out.reserve(hostName.size());
    std::size_t at = 0;
    while (at < hostName.size()) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(hostName, at, code);
        const auto byte = static_cast<unsigned char>(hostName[at]);
        if (length == 0) {
            AppendMarked(out, byte);
            ++at;
            continue;
        }
        if (IsMark(code)) {
            for (std::size_t i = 0; i < length; ++i) AppendMarked(out, static_cast<unsigned char>(hostName[at + i]));
        } else if (length == 1 && (IsReserved(byte) || (caseTwin && IsAsciiLetter(byte)))) {
            AppendMarked(out, byte);
        } else {
            out.append(hostName.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string HostNameOf(std::string_view windowsName) {
    // Every mark is led by the byte 0xEF in UTF-8: a name without one stands for itself.
    if (windowsName.find('\xEF') == std::string_view::npos) return std::string(windowsName);
    std::string out;
    out.reserve(windowsName.size());
    std::size_t at = 0;
    while (at < windowsName.size()) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(windowsName, at, code);
        if (length == 3 && IsMark(code)) {
            const auto byte = static_cast<unsigned char>(code - kMarkBase);
            if (byte >= 0x80 || IsReserved(byte) || IsAsciiLetter(byte)) {
                out += static_cast<char>(byte);
                at += length;
                continue;
            }
        }
        const std::size_t taken = length == 0 ? 1 : length;
        out.append(windowsName.substr(at, taken));
        at += taken;
    }
    return out;
}

std::vector<std::string> WindowsNamesOf(const std::vector<std::string>& hostNames) {
    std::vector<std::string> names(hostNames.size());
    std::size_t run = 0;
    while (run < hostNames.size()) {
        std::size_t end = run + 1;
        while (end < hostNames.size() && EqualNoCase(hostNames[run], hostNames[end])) ++end;
        std::size_t first = run;
        for (std::size_t i = run + 1; i < end; ++i)
            if (hostNames[i] < hostNames[first]) first = i;
        for (std::size_t i = run; i < end; ++i) names[i] = WindowsNameOf(hostNames[i], i != first);
        run = end;
    }
    return names;
}

}  // namespace win32
