#include "registry/CallerBuffers.h"

#include <algorithm>

#include "registry/AnsiValues.h"
#include "win32/errors.h"

namespace win32 {

namespace {

template <typename Char>
LONG CopyTextOut(std::basic_string_view<Char> name, Char* buffer, DWORD capacity, DWORD& length) {
    if (name.size() + 1 > capacity) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = Char{};
    length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

LONG CopyNameOut(std::string_view name, LPSTR buffer, DWORD capacity, DWORD& length) {
    return CopyTextOut(name, buffer, capacity, length);
}

LONG CopyNameOut(std::u16string_view name, LPWSTR buffer, DWORD capacity, DWORD& length) {
    return CopyTextOut(name, buffer, capacity, length);
}

LONG CopyValueOut(DWORD type, std::span<const BYTE> bytes, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData,
                  bool terminateStrings) {
    if (lpType != nullptr) *lpType = type;
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    const auto size = static_cast<DWORD>(bytes.size());
    if (lpData == nullptr) {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), lpData);
    const bool unterminated = bytes.empty() || bytes.back() != 0;
    if (terminateStrings && IsStringType(type) && unterminated && size < *lpcbData) lpData[size] = 0;
    *lpcbData = size;
    return ERROR_SUCCESS;
}

}  // namespace win32
