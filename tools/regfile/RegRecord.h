// One change that a .reg file makes to the registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace regfile {

enum class RegAction {
    CreateKey,    // [KEY]: the key exists afterwards, even without values
    DeleteKey,    // [-KEY]: the key and everything below it are gone
    SetValue,     // "name"=data
    DeleteValue,  // "name"=-
};

struct RegRecord {
    RegAction action = RegAction::CreateKey;
    std::string keyPath;             // UTF-8, as the file spells it: "HKEY_LOCAL_MACHINE\SOFTWARE\..."
    std::string valueName;           // UTF-8; empty for the default value (@)
    std::uint32_t type = 0;          // REG_ type number
    std::vector<std::uint8_t> data;  // as the hive stores it: strings UTF-16LE with their terminator
    int line = 0;                    // where the record starts in the file
};

}  // namespace regfile
