// The hosts cleaner on any file content, zero bytes included: it must neither crash nor read
// outside its buffers, and what it keeps is whole lines of what it read, in their order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hardening/HostsFile.h"

namespace {

// Whether `kept` is `original` with some of its lines (each up to and with its line feed) left out.
bool IsWholeLinesOf(std::string_view kept, std::string_view original) {
    while (!original.empty()) {
        const std::size_t end = original.find('\n');
        const std::size_t length = end == std::string_view::npos ? original.size() : end + 1;
        const std::string_view line = original.substr(0, length);
        if (kept.substr(0, length) == line) kept.remove_prefix(length);
        original.remove_prefix(length);
    }
    return kept.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* hosts = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    char* kept = nullptr;
    std::size_t keptSize = 0;
    std::FILE* copy = open_memstream(&kept, &keptSize);
    int neededChange = 0;
    if (!CopyHostsWithoutWormLines(hosts, copy, &neededChange)) std::abort();
    std::fclose(copy);
    std::fclose(hosts);
    const std::string_view original(reinterpret_cast<const char*>(data), size);
    const std::string_view copied(kept, keptSize);
    if (!IsWholeLinesOf(copied, original)) std::abort();
    // Without a dropped line the copy is the file byte for byte.
    if (neededChange == 0 && copied != original) std::abort();
    if (neededChange != 0 && copied.size() >= original.size()) std::abort();
    std::free(kept);
    return 0;
}
