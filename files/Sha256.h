// SHA-256 (FIPS 180-4), for the quarantine's record of what it kept: fed in pieces of any size, so
// that a file is hashed as it is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    // The digest of everything fed so far; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();
    // The digest in 64 lower-case hexadecimal digits.
    std::string FinishHex();

private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockLength_ = 0;
    std::uint64_t totalLength_ = 0;
};
