#include "registry/AnsiValues.h"

#include "hive/TextEncoding.h"
#include "win32/registry.h"

namespace win32 {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> AnsiValueBytes(const hive::ValueData& value) {
    if (!IsStringType(value.type)) return value.bytes;
    const std::string ansi = hive::Utf16ToCp1252(hive::LittleEndianToUtf16(value.bytes));
    return std::vector<BYTE>(ansi.begin(), ansi.end());
}

}  // namespace win32
