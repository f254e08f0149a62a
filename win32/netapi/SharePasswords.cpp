#include "netapi/SharePasswords.h"

#include "machine/NoCase.h"

namespace win32 {
namespace {

class NameStream {
public:
    explicit NameStream(std::string_view share) {
        for (char c : ToUpperAscii(share)) state_ = (state_ ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    BYTE Next() {
        state_ = state_ * 1103515245U + 12345U;
        return static_cast<BYTE>(state_ >> 16);
    }

private:
    std::uint32_t state_ = 2166136261U;
};

}  // namespace

std::vector<BYTE> ObscurePassword(std::string_view share, std::string_view password) {
    NameStream stream(share);
    std::vector<BYTE> stored;
    for (char c : password) stored.push_back(static_cast<BYTE>(static_cast<unsigned char>(c) ^ stream.Next()));
    return stored;
}

std::string RevealPassword(std::string_view share, const std::vector<BYTE>& stored) {
    NameStream stream(share);
    std::string password;
    for (BYTE b : stored) password.push_back(static_cast<char>(b ^ stream.Next()));
    return password;
}

}  // namespace win32
