#include "files/QuarantineFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

void QuarantineScrambler::Apply(std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        bytes[i] ^= static_cast<std::uint8_t>(state_ >> 24);
    }
}

namespace {

// A path may hold any byte but the line's own delimiters; those are written as %XX.
std::string EscapedPath(const std::string& path) {
    std::string text;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> UnescapedPath(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = HexDigit(text[i + 1]);
        int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::optional<std::uint64_t> Number(std::string_view text, int base) {
    if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Ids name the entry's files, so they are held to their own form.
bool IsId(std::string_view text) {
    if (text.size() != 8) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (HexDigit(c) < 0) return false;
    return true;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool SameMachine(const MachineIdentity& a, const MachineIdentity& b) {
    return a.Known() && SameNameNoCase(a.computerName, b.computerName) && a.machineGuid == b.machineGuid;
}

std::string ShownMachine(const MachineIdentity& machine) {
    if (!machine.Known()) return "a computer without a name";
    const std::string name = machine.computerName.empty() ? "a computer without a name" : EscapedPath(machine.computerName);
    if (machine.machineGuid.empty()) return name;
    return name + " (MachineGuid " + EscapedPath(machine.machineGuid) + ")";
}

std::string FormatManifestEntry(const QuarantineEntry& entry) {
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "attributes=0x%08X\r\ncreated=%016llX\r\naccessed=%016llX\r\nwritten=%016llX\r\nsize=%llu\r\n",
                  static_cast<unsigned>(entry.attributes), static_cast<unsigned long long>(entry.created),
                  static_cast<unsigned long long>(entry.accessed), static_cast<unsigned long long>(entry.written),
                  static_cast<unsigned long long>(entry.size));
    std::string text = "id=" + entry.id + "\r\npath=" + EscapedPath(entry.path) + "\r\n" + numbers +
                       "sha256=" + entry.sha256 + "\r\n";
    if (entry.machine)
        text += "computer=" + EscapedPath(entry.machine->computerName) + "\r\nmachineguid=" +
                EscapedPath(entry.machine->machineGuid) + "\r\n";
    return text;
}

std::optional<QuarantineEntry> ParseManifestEntry(std::string_view text) {
    QuarantineEntry entry;
    unsigned seen = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        std::optional<std::uint64_t> number;
        if (name == "id" && IsId(value)) {
            entry.id = value;
            seen |= 1;
        } else if (name == "path") {
            std::optional<std::string> path = UnescapedPath(value);
            // A zero would end the name the file is given: it would come back under another
            // name than the one its line shows.
            if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
            entry.path = *path;
            seen |= 2;
        } else if (name == "attributes" && (number = Number(value, 16)) && *number <= UINT32_MAX) {
            entry.attributes = static_cast<std::uint32_t>(*number);
            seen |= 4;
        } else if (name == "created" && (number = Number(value, 16))) {
            entry.created = *number;
            seen |= 8;
        } else if (name == "accessed" && (number = Number(value, 16))) {
            entry.accessed = *number;
            seen |= 16;
        } else if (name == "written" && (number = Number(value, 16))) {
            entry.written = *number;
            seen |= 32;
        } else if (name == "size" && (number = Number(value, 10))) {
            entry.size = *number;
            seen |= 64;
        } else if (name == "sha256" && IsDigest(value)) {
            entry.sha256 = value;
            seen |= 128;
        } else if (name == "computer" || name == "machineguid") {
            std::optional<std::string> text = UnescapedPath(value);
            if (!text || text->find('\0') != std::string::npos) return std::nullopt;
            if (!entry.machine) entry.machine.emplace();
            (name == "computer" ? entry.machine->computerName : entry.machine->machineGuid) = *text;
            seen |= name == "computer" ? 256 : 512;
        } else {
            return std::nullopt;
        }
    }
    // The computer's two lines come together, or not at all in an entry written before them.
    if (seen != 255 && seen != 1023) return std::nullopt;
    return entry;
}

std::string QuarantineId(unsigned number) {
    char id[16];
    std::snprintf(id, sizeof id, "%08u", number);
    return id;
}

std::optional<unsigned> EntryNumberOfName(std::string_view name, std::string_view extension) {
    constexpr std::size_t kIdLength = 8;
    if (name.size() != kIdLength + extension.size() || !IsId(name.substr(0, kIdLength))) return std::nullopt;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[kIdLength + i])) != extension[i]) return std::nullopt;
    const unsigned number = static_cast<unsigned>(std::strtoul(std::string(name.substr(0, kIdLength)).c_str(), nullptr, 10));
    if (number == 0) return std::nullopt;
    return number;
}
