#include "regfile/RegFileReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "hive/TextEncoding.h"
#include "regfile/RegFileError.h"
#include "regfile/RegParser.h"

namespace regfile {

std::string DecodeRegFileText(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        const std::vector<std::uint8_t> units(bytes.begin() + 2, bytes.end());
        return win32::hive::Utf16ToUtf8(win32::hive::LittleEndianToUtf16(units));
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
    if (bytes.rfind("REGEDIT4", 0) == 0) return win32::hive::Cp1252ToUtf8(bytes);
    return bytes;
}

std::vector<RegRecord> ParseRegFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RegFileError(file.string() + ": cannot open the file: " + std::strerror(errno), 0);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw RegFileError(file.string() + ": cannot read the file: " + std::strerror(errno), 0);
    try {
        return ParseRegText(DecodeRegFileText(bytes));
    } catch (const RegFileError& error) {
        throw RegFileError(file.string() + ": " + error.what(), error.Line());
    }
}

}  // namespace regfile
