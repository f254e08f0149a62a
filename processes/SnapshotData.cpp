#include "processes/SnapshotData.h"

long FindRange(const std::vector<AddressRange>& ranges, ULONG_PTR address) {
    std::size_t low = 0;
    std::size_t high = ranges.size();
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        const AddressRange& range = ranges[middle];
        if (address < range.Base) {
            high = middle;
        } else if (address - range.Base >= range.Size) {
            low = middle + 1;
        } else {
            return static_cast<long>(middle);
        }
    }
    return -1;
}

bool TextCache::Reserve(std::size_t size) {
    if (size <= text_.size()) return true;
    try {
        text_.assign(size < MAX_PATH && text_.empty() ? MAX_PATH : size, '\0');
    } catch (const std::bad_alloc&) {
        text_.clear();
        text_.shrink_to_fit();
        return false;
    }
    return true;
}

void NarrowText(const WCHAR* wide, std::size_t characters, char* out, std::size_t capacity) {
    if (capacity == 0) return;
    std::size_t length = 0;
    while (length < characters && wide[length] != 0) ++length;
    if (length > capacity - 1) length = capacity - 1;
    // A double-byte code page may need more bytes than characters: what does not fit is cut off.
    int written = 0;
    while (length > 0 && written == 0) {
        written = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), out, static_cast<int>(capacity - 1),
                                      nullptr, nullptr);
        length /= 2;
    }
    out[written] = '\0';
}
