#include "machine/ConfigFields.h"

#include <stdexcept>

#include "win32/kernel32.h"

namespace win32 {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + " " + what);
}

unsigned long long Number(const json& object, const char* name, unsigned long long fallback,
                          unsigned long long low, unsigned long long high, const std::string& where) {
    auto found = object.find(name);
    if (found == object.end()) return fallback;
    if (!found->is_number_unsigned() || found->get<unsigned long long>() < low ||
        found->get<unsigned long long>() > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%llu to %llu (0x%llX)", low, high, high);
        Fail(where + "." + name, std::string("must be a whole number from ") + range);
    }
    return found->get<unsigned long long>();
}

bool Flag(const json& object, const char* name, const std::string& where) {
    auto found = object.find(name);
    if (found == object.end()) return false;
    if (!found->is_boolean()) Fail(where + "." + name, "must be true or false");
    return found->get<bool>();
}

const json* List(const json& object, const char* name, const std::string& where) {
    auto found = object.find(name);
    if (found == object.end()) return nullptr;
    if (!found->is_array()) Fail(where + "." + name, "must be a list");
    return &*found;
}

DWORD DeniedRights(const json& object, const std::map<std::string, DWORD>& names, const std::string& where) {
    const json* deny = List(object, "deny", where);
    if (deny == nullptr) return 0;
    DWORD denied = 0;
    for (const json& right : *deny) {
        auto found = right.is_string() ? names.find(right.get<std::string>()) : names.end();
        if (found == names.end()) {
            std::string known;
            for (const auto& [name, value] : names) known += (known.empty() ? "" : ", ") + name;
            Fail(where + ".deny", "holds " + right.dump() + ", which is none of " + known);
        }
        denied |= found->second;
    }
    return denied;
}

std::map<std::string, DWORD> RightNames(std::initializer_list<std::pair<const std::string, DWORD>> specific) {
    std::map<std::string, DWORD> names = {
        {"DELETE", DELETE},           {"READ_CONTROL", 0x00020000}, {"WRITE_DAC", 0x00040000},
        {"WRITE_OWNER", 0x00080000}, {"SYNCHRONIZE", SYNCHRONIZE},
    };
    names.insert(specific);
    return names;
}

}  // namespace win32
