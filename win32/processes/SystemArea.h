// Where the layer places what Windows itself keeps in every process's address space: the process
// environment block, the loader's module list, each thread's information block and stack. They
// lie in one band below the shared user data page, at the places 32-bit Windows XP uses for its
// environment and thread blocks, so that their addresses also fit a 32-bit field. Nothing of
// machine.json may lie in the band.
#pragma once

#include "win32/types.h"

namespace win32 {

constexpr ULONG_PTR kPageSize = 0x1000;
constexpr ULONG_PTR kSystemAreaLow = 0x7F000000;
constexpr ULONG_PTR kSystemAreaEnd = 0x7FFE0000;

constexpr ULONG_PTR kPebAddress = 0x7FFDF000;
// The loader data and, after it, the module entries and their names.
constexpr ULONG_PTR kLoaderDataAddress = 0x7F800000;
constexpr ULONG_PTR kLoaderAreaEnd = 0x7FC00000;

constexpr size_t kMaxThreadsPerProcess = 256;
constexpr size_t kMaxModulesPerProcess = 256;

constexpr ULONG_PTR kStackSize = 0x4000;
// Thread `index` of a process: its information block below the environment block, its stack
// in a slot of 32 KiB of its own.
constexpr ULONG_PTR TebAddress(size_t index) { return kPebAddress - (index + 1) * kPageSize; }
constexpr ULONG_PTR kStackSlot = 0x8000;
constexpr ULONG_PTR StackLimit(size_t index) { return kSystemAreaLow + (index + 1) * kStackSlot - kStackSize; }
constexpr ULONG_PTR StackBase(size_t index) { return StackLimit(index) + kStackSize; }

static_assert(TebAddress(kMaxThreadsPerProcess - 1) >= kLoaderAreaEnd);
static_assert(StackBase(kMaxThreadsPerProcess - 1) <= kLoaderDataAddress);

inline bool OverlapsSystemArea(ULONG_PTR address, ULONG_PTR size) {
    return address < kSystemAreaEnd && address + size > kSystemAreaLow;
}

}  // namespace win32
