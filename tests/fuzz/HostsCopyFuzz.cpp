// The hosts cleaner on any file content: it must neither crash nor read outside its buffers, and
// what it keeps is a part of what it read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardening/HostsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* hosts = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    char* kept = nullptr;
    std::size_t keptSize = 0;
    std::FILE* copy = open_memstream(&kept, &keptSize);
    int neededChange = 0;
    CopyHostsWithoutWormLines(hosts, copy, &neededChange);
    std::fclose(copy);
    std::fclose(hosts);
    // Without a zero byte (where the C library's line functions stop) and without a dropped line,
    // the copy is the file byte for byte.
    bool hasZero = std::memchr(data, 0, size) != nullptr;
    if (keptSize > size) std::abort();
    if (!hasZero && neededChange == 0 && (keptSize != size || std::memcmp(kept, data, size) != 0)) std::abort();
    std::free(kept);
    return 0;
}
