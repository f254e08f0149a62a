#include "machine/NoCase.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace win32 {
namespace {

// Negative, zero or positive as `a` comes before, with or after `b` under NoCaseLess; the first
// `equal` characters are known to agree.
int CompareNoCase(std::string_view a, std::string_view b, std::size_t equal = 0) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = equal; i < common; ++i) {
        if (a[i] == b[i]) continue;
        const char x = UpperAscii(a[i]);
        const char y = UpperAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

constexpr std::size_t kSortKeyLength = 8;

// The first eight capitalised characters of a name as one number that orders as NoCaseLess
// orders them: big-endian, with the sign bit of each byte flipped where `char` is signed, and
// zero past the end. Equal keys of names of eight characters or more say that these agree;
// otherwise the names are compared whole.
std::uint64_t SortKeyOf(std::string_view name) {
    constexpr unsigned char kSignFlip = std::is_signed_v<char> ? 0x80 : 0x00;
    std::uint64_t key = 0;
    const std::size_t kept = std::min(name.size(), kSortKeyLength);
    for (std::size_t i = 0; i < kept; ++i)
        key |= std::uint64_t(static_cast<unsigned char>(UpperAscii(name[i])) ^ kSignFlip) << (56 - 8 * i);
    return key;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::string ToUpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = UpperAscii(c);
    return result;
}

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }

void SortNoCase(std::vector<std::string>& names) {
    struct Entry {
        std::uint64_t key;
        std::uint32_t index;
    };
    std::vector<Entry> entries(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) entries[i] = {SortKeyOf(names[i]), static_cast<std::uint32_t>(i)};
    std::sort(entries.begin(), entries.end(), [&names](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        const std::string& first = names[a.index];
        const std::string& second = names[b.index];
        const bool keysCover = std::min(first.size(), second.size()) >= kSortKeyLength;
        const int order = CompareNoCase(first, second, keysCover ? kSortKeyLength : 0);
        return order != 0 ? order < 0 : first < second;
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Entry& entry : entries) sorted.push_back(std::move(names[entry.index]));
    names = std::move(sorted);
}

}  // namespace win32
