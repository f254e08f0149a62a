#include <cstring>

#include "hardening/HostsFile.h"

namespace {

constexpr size_t kWorkBufferSize = 1024;
constexpr char kLocalAddress[] = "127.0.0.1";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` begins with `entry`, compared without regard to case over the entry's length.
bool BeginsWithNoCase(const char* text, const char* entry) {
    for (; *entry != '\0'; ++text, ++entry)
        if (*text == '\0' || Lower(*text) != Lower(*entry)) return false;
    return true;
}

bool BeginsWithAny(const char* text, const char* const* list) {
    for (; list != nullptr && *list != nullptr; ++list)
        if (BeginsWithNoCase(text, *list)) return true;
    return false;
}

bool MapsBlockedName(const char* piece, const ThreatDefinition& definition) {
    char active[kWorkBufferSize];
    size_t length = std::strcspn(piece, "#");
    if (length >= sizeof active) length = sizeof active - 1;
    std::memcpy(active, piece, length);
    active[length] = '\0';

    const char* address = std::strstr(active, kLocalAddress);
    if (address == nullptr) return false;
    for (const char* c = active; c < address; ++c)
        if (!IsBlank(*c)) return false;
    const char* host = address + sizeof kLocalAddress - 1;
    while (IsBlank(*host)) ++host;
    return BeginsWithAny(host, definition.HostsBlockList);
}

}  // namespace

bool IsBlockedHostsLine(const char* piece, const ThreatDefinition& definition) {
    bool blocked = MapsBlockedName(piece, definition);
    return BeginsWithAny(piece, definition.HostsLinePrefixList) || blocked;
}
