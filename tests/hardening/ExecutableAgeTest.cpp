#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hardening/UnpatchedFile.h"
#include "tools/mkmachine/Generators.h"

namespace {

class MemoryReader : public ExecutableReader {
public:
    explicit MemoryReader(Bytes bytes) : bytes_(std::move(bytes)) {}
    DWORD Size() override { return static_cast<DWORD>(bytes_.size()); }
    bool SeekTo(DWORD position) override {
        position_ = std::min<std::size_t>(position, bytes_.size());
        return position_ == position;
    }
    DWORD Read(void* buffer, DWORD count) override {
        DWORD available = static_cast<DWORD>(std::min<std::size_t>(count, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, available);
        position_ += available;
        return available;
    }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

constexpr std::uint32_t kLinked = 0x41107B1F;

int Judge(Bytes bytes, std::uint32_t minimum) {
    MemoryReader reader(std::move(bytes));
    return IsExecutableOlderThan(reader, minimum);
}

Bytes Executable() {
    Bytes bytes = FileProtectionLibrary(false, kLinked);
    bytes.resize(std::max<std::size_t>(bytes.size(), 4096), 0);
    return bytes;
}

TEST(ExecutableAge, OnlyStrictlyOlderFilesCount) {
    EXPECT_EQ(Judge(Executable(), kLinked + 1), 1);
    EXPECT_EQ(Judge(Executable(), kLinked), 0);
    EXPECT_EQ(Judge(Executable(), kLinked - 1), 0);
}

TEST(ExecutableAge, ShortFilesAndNonExecutablesAreNotJudged) {
    Bytes shortFile = Executable();
    shortFile.resize(4095);
    EXPECT_EQ(Judge(shortFile, 0xFFFFFFFF), 0);
    Bytes text = Executable();
    text[0] = 'X';
    EXPECT_EQ(Judge(text, 0xFFFFFFFF), 0);
    Bytes reversed = Executable();
    reversed[0] = 'Z';
    reversed[1] = 'M';
    EXPECT_EQ(Judge(reversed, kLinked + 1), 1);
}

TEST(ExecutableAge, AHeaderPositionPastTheEndIsNotJudged) {
    Bytes bytes = Executable();
    for (std::uint32_t position : {static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(bytes.size() - 100),
                                   0xFFFFFFF0u}) {
        Bytes moved = bytes;
        std::memcpy(&moved[60], &position, 4);
        EXPECT_EQ(Judge(moved, 0xFFFFFFFF), 0) << position;
    }
}

TEST(ExecutableAge, TheNewHeaderSignatureIsNotExamined) {
    Bytes bytes = Executable();
    std::memcpy(&bytes[0x80], "XX\0\0", 4);
    EXPECT_EQ(Judge(bytes, kLinked + 1), 1);
}

}  // namespace
