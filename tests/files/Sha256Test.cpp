#include <gtest/gtest.h>

#include <string>

#include "files/Sha256.h"

namespace {

std::string DigestOf(const std::string& text) {
    Sha256 hash;
    hash.Update(text.data(), text.size());
    return hash.FinishHex();
}

struct Vector {
    std::string message;
    const char* digest;
};

// The examples of FIPS 180-4, and lengths around the 55/56/64-byte edges of the padding.
TEST(Sha256, GivesTheStandardsDigests) {
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Vector& vector : vectors) EXPECT_EQ(DigestOf(vector.message), vector.digest) << vector.message.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string million(1000000, 'a');
    for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 1000000u}) {
        Sha256 hash;
        for (std::size_t at = 0; at < million.size(); at += piece)
            hash.Update(million.data() + at, std::min(piece, million.size() - at));
        EXPECT_EQ(hash.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0") << piece;
    }
}

}  // namespace
