// The table of open registry handles: what each HKEY stands for.
#pragma once

#include <map>
#include <optional>

#include "registry/KeyPath.h"
#include "win32/types.h"

namespace win32 {

struct OpenedKey {
    KeyPath path;            // as resolved when the key was opened, aliases applied
    REGSAM access = 0;       // specific key rights only, generic rights mapped
    bool predefined = false; // HKEY_LOCAL_MACHINE and the like: always open, never closed
};

// Maps generic rights and MAXIMUM_ALLOWED to key rights, as the key object type does, and drops
// the WOW64 view flags, which select nothing on a machine image.
REGSAM KeyRightsOf(REGSAM desired);

class KeyHandleTable {
public:
    HKEY Add(OpenedKey key);
    // Predefined keys are found without being added. Nothing for an unknown or closed handle.
    std::optional<OpenedKey> Find(HKEY key) const;
    // False for an unknown handle; closing a predefined key does nothing and succeeds.
    bool Close(HKEY key);
    // Whether a handle other than a predefined key is open at `path` or below it.
    bool AnyOpenAt(const KeyPath& path) const;
    void Clear();

private:
    std::map<ULONG_PTR, OpenedKey> open_;
    // Handle values are multiples of 4, as the kernel's are, and never reused while the
    // process runs, so that a stale handle is reported instead of reaching another key.
    ULONG_PTR next_ = 0x1000;
};

}  // namespace win32
