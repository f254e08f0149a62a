#include "machine/ResidentScannerConfig.h"

#include <stdexcept>

namespace win32 {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& fileName, const std::string& what) {
    throw std::runtime_error(fileName + ": residentScanner" + what);
}

DWORD WordMember(const json& object, const char* name, DWORD fallback, const std::string& fileName,
                 const std::string& where) {
    auto found = object.find(name);
    if (found == object.end()) return fallback;
    if (!found->is_number_unsigned() || found->get<unsigned long long>() > 0xFFFFFFFFull)
        Fail(fileName, "." + where + name + " must be a whole number from 0 to 4294967295");
    return static_cast<DWORD>(found->get<unsigned long long>());
}

ResidentLibraryConfig ParseLibrary(const json& library, const std::string& fileName) {
    if (!library.is_object()) Fail(fileName, ".library must be an object");
    ResidentLibraryConfig config;
    auto path = library.find("path");
    if (path == library.end() || !path->is_string() || path->get<std::string>().size() < 3 ||
        path->get<std::string>()[1] != ':')
        Fail(fileName, ".library.path must be a full path such as C:\\Program Files\\Maker\\library.dll");
    config.path = path->get<std::string>();
    auto exports = library.find("exports");
    if (exports == library.end() || !exports->is_array()) Fail(fileName, ".library.exports must be a list of names");
    for (const json& name : *exports) {
        if (!name.is_string() || name.get<std::string>().empty())
            Fail(fileName, ".library.exports must hold names");
        config.exports.push_back(name.get<std::string>());
    }
    if (config.exports.size() > kMaxLibraryEntries)
        Fail(fileName, ".library.exports may list at most " + std::to_string(kMaxLibraryEntries) + " names");
    return config;
}

ResidentDriverConfig ParseDriver(const json& driver, const std::string& fileName) {
    if (!driver.is_object()) Fail(fileName, ".driver must be an object");
    ResidentDriverConfig config;
    auto name = driver.find("name");
    if (name == driver.end() || !name->is_string() || name->get<std::string>().empty() ||
        name->get<std::string>().find_first_of("\\/") != std::string::npos)
        Fail(fileName, ".driver.name must be a device name without slashes, such as VXDNAME");
    config.name = name->get<std::string>();
    config.status = WordMember(driver, "status", config.status, fileName, "driver.");
    config.replyLength = WordMember(driver, "replyLength", config.replyLength, fileName, "driver.");
    config.refusal = WordMember(driver, "refuse", config.refusal, fileName, "driver.");
    return config;
}

}  // namespace

std::optional<ResidentScannerConfig> ParseResidentScanner(const json* section, const std::string& fileName) {
    if (section == nullptr) return std::nullopt;
    if (!section->is_object()) Fail(fileName, " must be an object");
    ResidentScannerConfig config;
    if (auto library = section->find("library"); library != section->end())
        config.library = ParseLibrary(*library, fileName);
    if (auto driver = section->find("driver"); driver != section->end())
        config.driver = ParseDriver(*driver, fileName);
    return config;
}

}  // namespace win32
