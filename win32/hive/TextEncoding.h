// Conversions between the encodings a hive meets: names come from hivex as UTF-8, string data is
// stored as UTF-16LE, and the ANSI side of the Win32 API speaks Windows-1252.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win32::hive {

// Malformed UTF-8 bytes and unpaired surrogates become U+FFFD, as Windows' converters do.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view codePoints);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Windows-1252 maps its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls
// of the same number, as MultiByteToWideChar does.
char16_t Cp1252ToUnicode(unsigned char byte);
// Characters without a Windows-1252 byte become '?'. Each UTF-16 unit converts on its own, so a
// surrogate pair gives two '?', as the single-byte converters of Windows NT do.
std::string Utf16ToCp1252(std::u16string_view utf16);
std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

// The byte form of UTF-16 text as the registry stores it; an odd trailing byte is dropped.
std::vector<std::uint8_t> Utf16ToLittleEndian(std::u16string_view utf16);
std::u16string LittleEndianToUtf16(std::span<const std::uint8_t> bytes);

}  // namespace win32::hive
