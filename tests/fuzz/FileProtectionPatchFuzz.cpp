// The search for the file-protection patch on any bytes, with any header values.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/FileProtectionRepair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that AddressSanitizer sees a read one byte past the end.
    std::vector<std::uint8_t> library(data, data + size);
    std::optional<std::size_t> at = FindFileProtectionPatch(library.data(), library.size());
    if (at && (*at + 13 > size || library[*at] != 0x90 || library[*at + 11] != 0x3B)) std::abort();
    return 0;
}
