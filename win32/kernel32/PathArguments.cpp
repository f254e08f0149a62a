#include "kernel32/PathArguments.h"

#include <algorithm>
#include <cstring>

#include "hive/TextEncoding.h"
#include "kernel32/FileObject.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasLongPathPrefix(std::u16string_view path) {
    return path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\';
}

}  // namespace

bool PathArgument(LPCSTR path, std::string& text) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string_view given(path);
    if (given.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (IsAscii(given)) {
        text.assign(given);
    } else {
        text = hive::Cp1252ToUtf8(given);
    }
    return true;
}

bool PathArgument(LPCWSTR path, std::string& text) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Paths are ASCII nearly always: one pass finds the length and whether every character is,
    // and then each is one byte, narrowed into the room the text already has.
    const auto* characters = reinterpret_cast<const char16_t*>(path);
    size_t length = 0;
    char16_t seen = 0;
    for (; characters[length] != 0; ++length) seen |= characters[length];
    std::u16string_view given(characters, length);
    if (given.size() > kLongPathLimit || (!HasLongPathPrefix(given) && given.size() >= MAX_PATH)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (seen >= 0x80) {
        text = hive::Utf16ToUtf8(given);
        return true;
    }
    text.resize(length);
    std::copy(characters, characters + length, text.data());
    return true;
}

std::optional<std::string> PathArgument(LPCSTR path) {
    std::string text;
    return PathArgument(path, text) ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

std::optional<std::string> PathArgument(LPCWSTR path) {
    std::string text;
    return PathArgument(path, text) ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

std::optional<HostLocation> LocatePath(const std::string& utf8Path, LeafLookup leaf) {
    DWORD error = 0;
    std::optional<HostLocation> location = CurrentMachine().Locate(utf8Path, error, leaf);
    if (!location) {
        SetLastError(error);
        return std::nullopt;
    }
    if (leaf == LeafLookup::Find && location->exists && IsDeletePending(location->info.st_dev, location->info.st_ino)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return location;
}

namespace {

// The text of the path being located, whose room every call reuses. Locating never locates
// another argument on the way.
std::string& ArgumentText() {
    thread_local std::string text;
    return text;
}

}  // namespace

std::optional<HostLocation> LocateArgument(LPCSTR path, LeafLookup leaf) {
    std::string& text = ArgumentText();
    return PathArgument(path, text) ? LocatePath(text, leaf) : std::nullopt;
}

std::optional<HostLocation> LocateArgument(LPCWSTR path, LeafLookup leaf) {
    std::string& text = ArgumentText();
    return PathArgument(path, text) ? LocatePath(text, leaf) : std::nullopt;
}

std::string AnsiName(const std::string& utf8Name) {
    return IsAscii(utf8Name) ? utf8Name : hive::Utf8ToCp1252(utf8Name);
}

std::u16string WideName(const std::string& utf8Name) {
    if (IsAscii(utf8Name)) return std::u16string(utf8Name.begin(), utf8Name.end());
    return hive::Utf8ToUtf16(utf8Name);
}

}  // namespace win32
