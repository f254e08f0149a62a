// Stands for a running threat process under Wine: puts the bytes of one process signature of the
// shipped definition at the signature's address in its own memory, where the threat's image holds
// them, creates READY and waits until STOP appears (ten minutes at most, so that it never outlives
// a test). Started with "none" it plants nothing: an innocent process of the same program. The
// bytes are descrambled only when written, so neither this source nor the program holds a plain
// pattern.
//   PlantSignature.exe SET|none READY STOP      (SET counts the signature sets from 1)
// Linked at image base 0x400000 without dynamic base, as the threat is, so that a signature's
// absolute address lies where it would in the threat's process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "definition/PatternSubstitution.h"
#include "definition/TolvanePatterns.h"

namespace {

// Entry addresses of 0 and from 0xFF000000 up count back from the main module's base, modulo 2^32.
BYTE* SignatureAddress(const ProcessSignatureEntry& entry) {
    if (entry.Address != 0 && entry.Address < 0xFF000000u) return reinterpret_cast<BYTE*>(ULONG_PTR{entry.Address});
    return reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr)) + static_cast<DWORD>(0u - entry.Address);
}

// Wine puts the process's first heap at the first free 64 KiB boundary after the main image, where
// the threat's own (larger) image holds signatures. This zero-filled reserve stretches the image as
// far, and is the one part of it that signature bytes may overwrite.
alignas(4096) BYTE gImageReach[0x60000];

// Free memory is taken; anything else outside the reserve (code, a heap, a stack) is refused.
bool MakeWritable(BYTE* address, SIZE_T length) {
    if (address >= gImageReach && address + length <= gImageReach + sizeof gImageReach) return true;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof region) == 0 || region.State != MEM_FREE) return false;
    return VirtualAlloc(address, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// A wildcard's stored byte descrambles to some byte, and any byte matches there.
bool Plant(const ProcessSignatureEntry& entry) {
    BYTE* address = SignatureAddress(entry);
    if (!MakeWritable(address, entry.PatternLength)) {
        std::fprintf(stderr,
                     "PlantSignature: %p is neither in the image's reserve nor free memory; pick another set\n",
                     static_cast<void*>(address));
        return false;
    }
    for (std::uint32_t i = 0; i < entry.PatternLength; ++i) address[i] = UnscrambleByte(entry.Pattern[i]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: PlantSignature.exe SET|none READY STOP\n");
        return 2;
    }
    if (std::strcmp(argv[1], "none") != 0) {
        int set = std::atoi(argv[1]);
        if (set < 1 || set > kTolvaneProcessSignatures.SetCount) {
            std::fprintf(stderr, "PlantSignature: no signature set %s (1 to %u)\n", argv[1],
                         unsigned{kTolvaneProcessSignatures.SetCount});
            return 2;
        }
        if (!Plant(kTolvaneProcessSignatures.Sets[set - 1].Entries[0])) return 1;
    }
    std::FILE* ready = std::fopen(argv[2], "w");
    if (ready == nullptr) return 1;
    std::fclose(ready);
    for (int waited = 0; waited < 1200 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++waited) Sleep(500);
    return 0;
}
