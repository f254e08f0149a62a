#include "machine/KeyAccessConfig.h"

#include <map>
#include <stdexcept>
#include <string>

#include "registry/KeyAccess.h"
#include "registry/Registry.h"
#include "win32/registry.h"

namespace win32 {
namespace {

const std::map<std::string, REGSAM>& RightNames() {
    static const std::map<std::string, REGSAM> names = {
        {"DELETE", DELETE},
        {"READ_CONTROL", READ_CONTROL},
        {"WRITE_DAC", WRITE_DAC},
        {"WRITE_OWNER", WRITE_OWNER},
        {"KEY_QUERY_VALUE", KEY_QUERY_VALUE},
        {"KEY_SET_VALUE", KEY_SET_VALUE},
        {"KEY_CREATE_SUB_KEY", KEY_CREATE_SUB_KEY},
        {"KEY_ENUMERATE_SUB_KEYS", KEY_ENUMERATE_SUB_KEYS},
        {"KEY_NOTIFY", KEY_NOTIFY},
        {"KEY_CREATE_LINK", KEY_CREATE_LINK},
        {"KEY_READ", KEY_READ},
        {"KEY_WRITE", KEY_WRITE},
        {"KEY_ALL_ACCESS", KEY_ALL_ACCESS},
    };
    return names;
}

REGSAM DeniedRights(const nlohmann::json& deny, const std::string& where) {
    if (!deny.is_array() || deny.empty()) {
        throw std::runtime_error(where + ": \"deny\" must list rights such as \"DELETE\" or \"KEY_ALL_ACCESS\"");
    }
    REGSAM denied = 0;
    for (const nlohmann::json& right : deny) {
        const auto found = right.is_string() ? RightNames().find(right.get<std::string>()) : RightNames().end();
        if (found == RightNames().end()) {
            throw std::runtime_error(where + ": " + right.dump() +
                                     " is not a key right (DELETE, READ_CONTROL, WRITE_DAC, WRITE_OWNER, KEY_...)");
        }
        denied |= found->second;
    }
    return denied;
}

// The entries of the list `name`, each with its "key" and its place for messages.
template <typename Declare>
void ForEachKeyEntry(const nlohmann::json& document, const char* name, Declare declare) {
    const auto entries = document.find(name);
    if (entries == document.end()) return;
    if (!entries->is_array()) throw std::runtime_error(std::string("machine.json: \"") + name + "\" must be a list");
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const nlohmann::json& entry = (*entries)[i];
        const std::string where = std::string("machine.json: ") + name + "[" + std::to_string(i) + "]";
        if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string()) {
            throw std::runtime_error(where + ": needs \"key\", the key's full path");
        }
        RegistryStatus status = declare(entry["key"].get<std::string>(), entry, where);
        if (!status.Ok()) throw std::runtime_error(where + ": " + status.Message());
    }
}

}  // namespace

void DeclareMachineKeyAccess(const nlohmann::json& document) {
    if (!document.is_object()) return;
    ForEachKeyEntry(document, "registryAccess",
                    [](const std::string& key, const nlohmann::json& entry, const std::string& where) {
                        const REGSAM denied = DeniedRights(entry.value("deny", nlohmann::json()), where);
                        return TheRegistry().DeclareKeyAccess(key, AllKeyRights() & ~denied);
                    });
    ForEachKeyEntry(document, "registryWriteFaults",
                    [](const std::string& key, const nlohmann::json& entry, const std::string& where) {
                        const nlohmann::json error = entry.value("error", nlohmann::json());
                        if (!error.is_number_unsigned() || error.get<unsigned>() == 0) {
                            throw std::runtime_error(where + ": \"error\" must be a Win32 error code such as 1450");
                        }
                        return TheRegistry().DeclareWriteFault(key, static_cast<LONG>(error.get<unsigned>()));
                    });
}

}  // namespace win32
