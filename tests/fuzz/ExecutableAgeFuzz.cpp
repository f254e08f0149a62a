// The executable-header reader on any bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hardening/UnpatchedFile.h"

namespace {

class FuzzReader : public ExecutableReader {
public:
    FuzzReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    DWORD Size() override { return static_cast<DWORD>(size_); }
    bool SeekTo(DWORD position) override {
        position_ = std::min<std::size_t>(position, size_);
        return position_ == position;
    }
    DWORD Read(void* buffer, DWORD count) override {
        DWORD available = static_cast<DWORD>(std::min<std::size_t>(count, size_ - position_));
        std::memcpy(buffer, data_ + position_, available);
        position_ += available;
        return available;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t minimum;
    std::memcpy(&minimum, data, 4);
    FuzzReader reader(data + 4, size - 4);
    IsExecutableOlderThan(reader, minimum);
    return 0;
}
