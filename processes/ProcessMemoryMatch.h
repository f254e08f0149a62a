// The memory test of the process phase: whether a process, or one thread's start routine in it,
// holds the bytes of one of the threat definition's process signature sets.
#pragma once

#include <cstdint>

#include "processes/SnapshotCursor.h"

// Entry addresses of 0 and from here up count backwards from the process's main module, so that
// 0 - 0x1000 (0xFFFFF000) stands for 0x1000 bytes after its base.
constexpr std::uint32_t kLastAbsoluteEntryAddress = 0xFF000000;

inline bool IsMainModuleRelative(std::uint32_t entryAddress) {
    return entryAddress == 0 || entryAddress > kLastAbsoluteEntryAddress;
}

// The address that a main-module-relative entry address stands for in a process whose main
// module starts at `base`; the distance is taken modulo 2^32 before it is added, so that the
// same entry reads the same place whatever the width of the process's addresses.
inline ULONG_PTR MainModuleRelativeAddress(ULONG_PTR base, std::uint32_t entryAddress) {
    return base + static_cast<std::uint32_t>(0u - entryAddress);
}

// Whether the current process of `process` matches any signature set. With `threadStart` 0 the
// process as a whole is tested; otherwise only the code at the thread start routine
// `threadStart`, against the sets that are not for whole processes only.
bool MatchProcessMemory(ProcessCursor* process, ULONG_PTR threadStart);
