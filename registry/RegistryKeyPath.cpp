#include "registry/RegistryKeyPath.h"

#include <cstdio>
#include <cstring>

#include "definition/ThreatDefinition.h"

bool FindRootKeyPrefix(const char* keyPath, RootKeyMatch& match) {
    const RootKeyPrefix* prefixes = Threat().RootKeyPrefixes;
    if (keyPath == nullptr || prefixes == nullptr) return false;
    for (int index = 0; prefixes[index].Root != nullptr; ++index) {
        const std::size_t length = std::strlen(prefixes[index].Prefix);
        if (std::strncmp(keyPath, prefixes[index].Prefix, length) == 0) {
            match = RootKeyMatch{index, prefixes[index].Root, keyPath + length};
            return true;
        }
    }
    return false;
}

bool IsPerUserRoot(int index) { return index == 4 || index == 5; }

bool CopyRegistryText(char* buffer, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= kRegistryTextBufferSize) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

bool ForEachKeyLocation(const char* keyPath, const KeyLocationVisit& visit) {
    RootKeyMatch match;
    if (!FindRootKeyPrefix(keyPath, match)) return false;
    if (!IsPerUserRoot(match.index)) {
        if (std::strlen(match.subPath) >= kRegistryTextBufferSize) return true;
        const bool underUsers = match.index >= 4;
        visit(match.root, match.subPath,
              underUsers ? std::string("registry: HKEY_USERS\\") + match.subPath : std::string("registry: ") + keyPath);
        return true;
    }
    char user[kRegistryTextBufferSize];
    char location[kRegistryTextBufferSize];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof user;
        if (RegEnumKeyExA(HKEY_USERS, index, user, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!JoinRegistryPath(location, user, match.subPath)) continue;
        visit(HKEY_USERS, location, std::string("registry: HKEY_USERS\\") + location);
    }
    return true;
}

bool JoinRegistryPath(char* buffer, const char* first, const char* second) {
    const int length = std::snprintf(buffer, kRegistryTextBufferSize, "%s\\%s", first, second);
    if (length < 0 || static_cast<std::size_t>(length) >= kRegistryTextBufferSize) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

template <typename Char>
bool EqualIgnoringAsciiCase(const Char* a, const Char* b) {
    const auto upper = [](Char c) { return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c; };
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
    }
    return *a == *b;
}

template bool EqualIgnoringAsciiCase<char>(const char* a, const char* b);
template bool EqualIgnoringAsciiCase<WCHAR>(const WCHAR* a, const WCHAR* b);
