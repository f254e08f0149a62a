// Key paths of the threat definition: a root prefix of the definition's RootKeyPrefixes
// ("HKLM\", "HKEY_CURRENT_USER\", ...) followed by the sub-path.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "win32api.h"

// Names, sub-paths and per-user locations are handled in buffers of this many bytes, terminator
// included; a longer one is skipped, never cut.
constexpr std::size_t kRegistryTextBufferSize = 1024;

struct RootKeyMatch {
    int index = -1;                // of the prefix in RootKeyPrefixes, 0 to 7
    HKEY root = nullptr;           // the prefix's root key
    const char* subPath = nullptr; // what follows the prefix, inside the key path
};

// Compares the prefixes with the beginning of `keyPath`, with case and backslash, in list
// order; the first that matches decides. False for a path that starts with none of them.
bool FindRootKeyPrefix(const char* keyPath, RootKeyMatch& match);

// The current-user prefixes ("HKCU\", "HKEY_CURRENT_USER\"): their rows apply to every user.
bool IsPerUserRoot(int index);

// The keys a key path of the definition stands for: its sub-path under its root once, or for the
// current-user prefixes the sub-path under every user's key of HKEY_USERS. `visit` gets the root,
// the location below it and the start of log lines about the key: "registry: " and the listed
// path, or "registry: HKEY_USERS\<location>" for keys under HKEY_USERS. A location too long for
// kRegistryTextBufferSize is left out. False when the path starts with no known prefix.
using KeyLocationVisit = std::function<void(HKEY root, const char* location, const std::string& linePrefix)>;
bool ForEachKeyLocation(const char* keyPath, const KeyLocationVisit& visit);

// Copies `text` into a buffer of kRegistryTextBufferSize bytes; false (and nothing copied) when it
// does not fit.
bool CopyRegistryText(char* buffer, const char* text);

// "first\second" into a buffer of kRegistryTextBufferSize bytes; false when it does not fit.
bool JoinRegistryPath(char* buffer, const char* first, const char* second);

// Equal texts, ASCII letters compared without regard to case. Char is char or WCHAR.
template <typename Char>
bool EqualIgnoringAsciiCase(const Char* a, const Char* b);
