#include "security/SidBytes.h"

#include <charconv>
#include <cstring>

#include "win32/security.h"

namespace win32 {
namespace {

std::optional<ULONGLONG> ParseNumber(std::string_view text) {
    ULONGLONG value = 0;
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SidBytes> ParseSidText(std::string_view text) {
    if (!text.starts_with("S-") && !text.starts_with("s-")) return std::nullopt;
    text.remove_prefix(2);
    std::vector<ULONGLONG> parts;
    while (true) {
        size_t dash = text.find('-');
        std::optional<ULONGLONG> number = ParseNumber(text.substr(0, dash));
        if (!number) return std::nullopt;
        parts.push_back(*number);
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    // Revision, authority, then up to 15 sub-authorities of 32 bits each.
    if (parts.size() < 2 || parts.size() > 2 + SID_MAX_SUB_AUTHORITIES || parts[0] != SID_REVISION ||
        parts[1] >= (1ULL << 48))
        return std::nullopt;
    SidBytes sid(8 + 4 * (parts.size() - 2));
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(parts.size() - 2);
    for (int i = 0; i < 6; ++i) sid[2 + i] = static_cast<BYTE>(parts[1] >> (8 * (5 - i)));
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] > 0xFFFFFFFFULL) return std::nullopt;
        DWORD sub = static_cast<DWORD>(parts[i]);
        std::memcpy(&sid[8 + 4 * (i - 2)], &sub, 4);
    }
    return sid;
}

std::string SidText(const BYTE* sid) {
    ULONGLONG authority = 0;
    for (int i = 0; i < 6; ++i) authority = (authority << 8) | sid[2 + i];
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    for (int i = 0; i < sid[1]; ++i) {
        DWORD sub = 0;
        std::memcpy(&sub, sid + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    return text;
}

bool IsWellFormedSid(const void* sid) {
    if (sid == nullptr) return false;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

size_t SidLength(const void* sid) { return 8 + 4 * static_cast<const BYTE*>(sid)[1]; }

bool SameSid(const void* a, const void* b) {
    return SidLength(a) == SidLength(b) && std::memcmp(a, b, SidLength(a)) == 0;
}

}  // namespace win32
