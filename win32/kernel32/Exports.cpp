#include "kernel32/Exports.h"

#include <map>
#include <string>

#include "machine/NoCase.h"

namespace win32 {
namespace {

std::string ModuleKey(std::string_view module) {
    std::string key = ToUpperAscii(module);
    if (!key.ends_with(".DLL")) key += ".DLL";
    return key;
}

// Filled by static registrations before main, so built on first use.
std::map<std::string, std::map<std::string, ExportedAddress, std::less<>>, std::less<>>& Exports() {
    static std::map<std::string, std::map<std::string, ExportedAddress, std::less<>>, std::less<>> exports;
    return exports;
}

}  // namespace

ExportRegistration::ExportRegistration(const char* module, const char* name, ExportedAddress address) {
    Exports()[ModuleKey(module)][name] = address;
}

ExportedAddress FindExport(std::string_view module, std::string_view name) {
    auto found = Exports().find(ModuleKey(module));
    if (found == Exports().end()) return nullptr;
    auto function = found->second.find(name);
    return function == found->second.end() ? nullptr : function->second;
}

}  // namespace win32
