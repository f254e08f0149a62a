// machine.json "residentScanner": the maker's anti-virus product as far as the program reaches it.
// Its installation key and directory are in the image's registry and files like any program's;
// this says what the control library exports and how the driver (on a Windows 9x machine: the
// virtual device) answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "win32/types.h"

namespace win32 {

// GetProcAddress hands out at most this many entry points of one library.
constexpr size_t kMaxLibraryEntries = 8;

struct ResidentLibraryConfig {
    std::string path;                  // full Windows path of the control library in the image
    std::vector<std::string> exports;  // the names GetProcAddress finds in it
};

struct ResidentDriverConfig {
    std::string name;         // the device name, opened as "\\.\<name>"
    DWORD status = 0xF000;    // the status word it answers
    DWORD replyLength = 4;    // the number of bytes it reports returned
    DWORD refusal = 0;        // not 0: every request fails with this error
};

struct ResidentScannerConfig {
    std::optional<ResidentLibraryConfig> library;
    std::optional<ResidentDriverConfig> driver;
};

// Reads the section (null when absent: no product). Throws std::runtime_error naming the file and
// the fault.
std::optional<ResidentScannerConfig> ParseResidentScanner(const nlohmann::json* section, const std::string& fileName);

}  // namespace win32
