#include "kernel32/ShortNames.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "machine/Machine.h"
#include "machine/NoCase.h"

namespace win32 {
namespace {

// For each byte, the character a short name shows for it: itself in capitals where a short name
// may hold it, 0 where it may not.
constexpr std::array<char, 256> kShortNameCharacters = [] {
    std::array<char, 256> table{};
    for (int byte = 0x21; byte < 0x80; ++byte) {
        const char c = static_cast<char>(byte);
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos)
            table[byte] = UpperAscii(c);
    }
    return table;
}();

char ShortNameCharacter(char c) { return kShortNameCharacters[static_cast<unsigned char>(c)]; }

enum class NameForm : unsigned char {
    Long,          // no valid 8.3 name
    Capitals,      // a valid 8.3 name with no small letter
    SmallLetters,  // a valid 8.3 name only without regard to case
    Dots,          // "." or "..", the folder itself or its parent
};

NameForm FormOf(std::string_view name) {
    constexpr std::size_t npos = std::string_view::npos;
    if (name == "." || name == "..") return NameForm::Dots;
    if (name.empty() || name.size() > 12) return NameForm::Long;
    std::size_t dot = npos;
    bool small = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char shown = ShortNameCharacter(c);
        if (shown == c && shown != 0) continue;
        if (c == '.') {
            if (dot != npos) return NameForm::Long;
            dot = i;
            continue;
        }
        if (shown == 0) return NameForm::Long;
        small = true;
    }
    const std::size_t base = dot == npos ? name.size() : dot;
    const std::size_t extension = dot == npos ? 0 : name.size() - dot - 1;
    if (base == 0 || base > 8 || extension > 3 || (dot != npos && extension == 0)) return NameForm::Long;
    return small ? NameForm::SmallLetters : NameForm::Capitals;
}

bool IsOwnShortName(NameForm form, ShortNameRule rule) {
    return form == NameForm::Capitals || form == NameForm::Dots ||
           (form == NameForm::SmallLetters && rule == ShortNameRule::Ntfs);
}

// A short name of at most 12 characters, or the first six characters of a base and an extension
// that name a row of numbered candidates, as 16 bytes that a table compares and hashes at once.
struct NameKey {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    bool operator==(const NameKey&) const = default;
};

constexpr std::size_t kKeyBytes = 16;
// The last byte of a key tells a row of candidates from a short name, which never reaches it.
constexpr unsigned char kRowTag = 1;

NameKey KeyOf(const char* bytes) {
    NameKey key;
    std::memcpy(&key.head, bytes, 8);
    std::memcpy(&key.tail, bytes + 8, 8);
    return key;
}

// The short names used in a folder, and for each row of candidates the last number tried: names
// that agree in the first six characters of the base and in the extension try the same
// candidates, and a folder may hold thousands of such names. Sized once for the folder, so it
// never grows; at most half full, an open-addressed slot is found in a probe or two.
class FolderNameTable {
public:
    explicit FolderNameTable(std::size_t entries) {
        std::size_t capacity = 8;
        while (capacity < 2 * entries) capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }

    bool Contains(const NameKey& key) const { return slots_[Find(key)].filled; }

    void Add(const NameKey& key) { Fill(Find(key), key); }

    // The last number tried in the row of `key`, 0 for a row not tried yet.
    unsigned& LastNumber(const NameKey& key) {
        const std::size_t at = Find(key);
        Fill(at, key);
        return slots_[at].number;
    }

private:
    struct Slot {
        NameKey key;
        unsigned number = 0;
        bool filled = false;
    };

    std::size_t Find(const NameKey& key) const {
        std::uint64_t hash = (key.head ^ (key.tail * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
        std::size_t at = static_cast<std::size_t>(hash >> 29) & mask_;
        while (slots_[at].filled && !(slots_[at].key == key)) at = (at + 1) & mask_;
        return at;
    }

    void Fill(std::size_t at, const NameKey& key) {
        slots_[at].key = key;
        slots_[at].filled = true;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Appends to `out` (which has room) up to `limit` characters a short name keeps of `part`:
// capitals, without blanks and periods, with '_' for what a short name cannot hold; returns how
// many it appended.
std::size_t AppendShortNameCharacters(std::string_view part, std::size_t limit, char* out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < part.size() && kept < limit; ++i) {
        const char c = part[i];
        if (c == ' ' || c == '.') continue;
        if (static_cast<unsigned char>(c) >= 0xC0) {
            // A character of several UTF-8 bytes stands for one character.
            while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
            out[kept++] = '_';
            continue;
        }
        const char shown = ShortNameCharacter(c);
        out[kept++] = shown != 0 ? shown : '_';
    }
    return kept;
}

std::size_t AppendNumber(unsigned number, char* out) {
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

std::string Generate(std::string_view name, FolderNameTable& table) {
    const std::size_t first = name.find_first_not_of('.');
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = first != std::string_view::npos && dot != std::string_view::npos && dot > first;
    char base[6];
    std::size_t baseLength = AppendShortNameCharacters(name.substr(0, hasExtension ? dot : name.size()), 6, base);
    if (baseLength == 0) base[baseLength++] = '_';
    char extension[3];
    const std::size_t extensionLength = hasExtension ? AppendShortNameCharacters(name.substr(dot + 1), 3, extension) : 0;

    char row[kKeyBytes] = {};
    std::memcpy(row, base, baseLength);
    std::memcpy(row + 6, extension, extensionLength);
    row[kKeyBytes - 1] = static_cast<char>(kRowTag);
    unsigned& last = table.LastNumber(KeyOf(row));
    for (unsigned number = last + 1; number < 1000000; ++number) {
        char suffix[8] = {'~'};
        const std::size_t suffixLength = 1 + AppendNumber(number, suffix + 1);
        char candidate[kKeyBytes] = {};
        std::size_t length = std::min(baseLength, 8 - suffixLength);
        std::memcpy(candidate, base, length);
        std::memcpy(candidate + length, suffix, suffixLength);
        length += suffixLength;
        if (extensionLength != 0) {
            candidate[length++] = '.';
            std::memcpy(candidate + length, extension, extensionLength);
            length += extensionLength;
        }
        last = number;
        const NameKey key = KeyOf(candidate);
        if (!table.Contains(key)) {
            table.Add(key);
            return std::string(candidate, length);
        }
    }
    return {};
}

}  // namespace

ShortNameRule CurrentShortNameRule() {
    return CurrentMachine().Config().version.IsNT() ? ShortNameRule::Ntfs : ShortNameRule::Fat;
}

bool IsOwnShortName(const std::string& name, ShortNameRule rule) { return IsOwnShortName(FormOf(name), rule); }

std::vector<std::string> MakeShortNames(const std::vector<std::string>& names, ShortNameRule rule) {
    std::vector<std::string> shortNames(names.size());
    std::vector<NameForm> forms(names.size());
    std::size_t longNames = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        forms[i] = FormOf(names[i]);
        if (forms[i] == NameForm::Long) ++longNames;
        else if (!IsOwnShortName(forms[i], rule)) shortNames[i] = ToUpperAscii(names[i]);  // a small 8.3 name on FAT
    }
    if (longNames == 0) return shortNames;

    // Each long name adds its short name and perhaps a row of candidates.
    FolderNameTable used(names.size() + longNames);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (forms[i] != NameForm::Capitals && forms[i] != NameForm::SmallLetters) continue;
        char bytes[kKeyBytes] = {};
        for (std::size_t at = 0; at < names[i].size(); ++at) bytes[at] = UpperAscii(names[i][at]);
        used.Add(KeyOf(bytes));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (forms[i] == NameForm::Long) shortNames[i] = Generate(names[i], used);
    return shortNames;
}

std::optional<std::string> LongNameOf(std::vector<std::string> names, const std::string& shortName) {
    // Numbered in the order in which the folder is listed, that of the capitalised names.
    SortNoCase(names);
    std::vector<std::string> shortNames = MakeShortNames(names, ShortNameRule::Ntfs);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!shortNames[i].empty() && EqualNoCase(shortNames[i], shortName)) return names[i];
    return std::nullopt;
}

}  // namespace win32
