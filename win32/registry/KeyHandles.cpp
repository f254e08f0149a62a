#include "registry/KeyHandles.h"

#include <utility>

#include "win32/registry.h"

namespace win32 {

REGSAM KeyRightsOf(REGSAM desired) {
    REGSAM rights = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED |
                                KEY_WOW64_RES);
    if (desired & GENERIC_READ) rights |= KEY_READ;
    if (desired & GENERIC_WRITE) rights |= KEY_WRITE;
    if (desired & GENERIC_EXECUTE) rights |= KEY_EXECUTE;
    if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) rights |= KEY_ALL_ACCESS;
    return rights;
}

HKEY KeyHandleTable::Add(OpenedKey key) {
    const ULONG_PTR value = next_;
    next_ += 4;
    open_.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

std::optional<OpenedKey> KeyHandleTable::Find(HKEY key) const {
    if (std::optional<std::string> root = PredefinedRootName(key)) {
        return OpenedKey{KeyPath{*root}, KEY_ALL_ACCESS, true};
    }
    const auto found = open_.find(reinterpret_cast<ULONG_PTR>(key));
    if (found == open_.end()) return std::nullopt;
    return found->second;
}

bool KeyHandleTable::Close(HKEY key) {
    if (PredefinedRootName(key)) return true;
    return open_.erase(reinterpret_cast<ULONG_PTR>(key)) == 1;
}

bool KeyHandleTable::AnyOpenAt(const KeyPath& path) const {
    for (const auto& [value, key] : open_) {
        if (PathStartsWith(key.path, path)) return true;
    }
    return false;
}

void KeyHandleTable::Clear() { open_.clear(); }

}  // namespace win32
