// The worm turns off Windows' file protection by patching two bytes of its library (sfc.dll on
// Windows 2000, sfc_os.dll later): the check "mov eax, esi" (8B C6) before a store (A3 ...) and
// two compares (3B ..., 74 ..., 3B ...) becomes two no-operations (90 90). The repair writes the
// two bytes back into a flushed copy, puts the copy in place and parks the patched library for
// deletion at the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The file offset of the patch in the library's first section, or nothing. Reads only within
// the `size` bytes given, whatever the headers say.
std::optional<std::size_t> FindFileProtectionPatch(const std::uint8_t* library, std::size_t size);

// Results of RepairFileProtectionDll.
constexpr int kProtectionCheckImpossible = -1;
constexpr int kProtectionIntact = 0;
constexpr int kProtectionNotRepaired = 1;
// The repaired library takes effect only when Windows loads it again: a restart is needed.
constexpr int kProtectionRepaired = 2;

int RepairFileProtectionDll();

// Whether a repair was stopped after the library was moved aside and before the repaired copy
// took its name: the library is missing and its parked copy is there. A run then repairs again,
// whether or not it finds the worm elsewhere.
bool FileProtectionRepairInterrupted();

// Under /DETECT: reads the library in place and logs "<library>: (found)" when it is patched.
void FindFileProtectionPatchOnly();
