#include "registry/Registry.h"

#include <new>
#include <stdexcept>

#include "hive/HiveError.h"
#include "registry/HiveErrorCodes.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace win32 {
namespace {

// Runs one registry operation, turning the exceptions of the hive layer into error codes.
template <typename Operation>
LONG Guarded(Operation&& operation) {
    try {
        return operation();
    } catch (const hive::HiveError& error) {
        return Win32ErrorOf(error);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::invalid_argument&) {
        return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace

RegistryStatus Registry::Mount(std::string keyPath, std::filesystem::path hiveFile) {
    std::lock_guard lock(mutex_);
    return keys_.Mount(keyPath, hiveFile);
}

RegistryStatus Registry::Alias(std::string keyPath, std::string target) {
    std::lock_guard lock(mutex_);
    return keys_.Alias(keyPath, target);
}

RegistryStatus Registry::Unmount(std::string keyPath) {
    std::lock_guard lock(mutex_);
    return keys_.Unmount(keyPath);
}

void Registry::Reset() {
    std::lock_guard lock(mutex_);
    keys_.Clear();
    handles_.Clear();
}

LONG Registry::KeyOfHandle(HKEY key, REGSAM needed, ResolvedKey& resolved) const {
    const std::optional<OpenedKey> open = handles_.Find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if ((open->access & needed) != needed) return ERROR_ACCESS_DENIED;
    std::optional<ResolvedKey> found = keys_.Resolve(open->path);
    // A predefined key can lack its hive (no user profile mounted); any other handle's key
    // existed when it was opened.
    if (!found) return open->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    resolved = std::move(*found);
    return ERROR_SUCCESS;
}

LONG Registry::OpenKey(HKEY parent, std::string_view subKey, REGSAM access, HKEY* result) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey base;
        if (const LONG error = KeyOfHandle(parent, 0, base); error != ERROR_SUCCESS) return error;
        const std::optional<std::vector<std::string>> names = SplitSubKey(subKey);
        if (!names) return ERROR_BAD_PATHNAME;
        KeyPath path = base.path;
        path.insert(path.end(), names->begin(), names->end());
        std::optional<ResolvedKey> key = keys_.Resolve(path);
        if (!key) return ERROR_FILE_NOT_FOUND;
        *result = handles_.Add(OpenedKey{std::move(key->path), KeyRightsOf(access), false});
        return ERROR_SUCCESS;
    });
}

LONG Registry::CloseKey(HKEY key) {
    std::lock_guard lock(mutex_);
    return handles_.Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::QueryValue(HKEY key, std::string_view valueName, hive::ValueData& value) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, KEY_QUERY_VALUE, resolved); error != ERROR_SUCCESS) return error;
        if (resolved.hive == nullptr) return ERROR_FILE_NOT_FOUND;
        const std::optional<hive::ValueId> found = resolved.hive->FindValue(resolved.node, valueName);
        if (!found) return ERROR_FILE_NOT_FOUND;
        value = resolved.hive->ReadValue(*found);
        return ERROR_SUCCESS;
    });
}

LONG Registry::EnumKey(HKEY key, DWORD index, std::string& name, std::uint64_t& lastWrite) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, KEY_ENUMERATE_SUB_KEYS, resolved); error != ERROR_SUCCESS) {
            return error;
        }
        std::optional<SubkeyEntry> entry = keys_.SubkeyAt(resolved, index);
        if (!entry) return ERROR_NO_MORE_ITEMS;
        name = std::move(entry->name);
        lastWrite = entry->lastWrite;
        return ERROR_SUCCESS;
    });
}

LONG Registry::EnumValue(HKEY key, DWORD index, std::string& name, hive::ValueData& value) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, KEY_QUERY_VALUE, resolved); error != ERROR_SUCCESS) return error;
        if (resolved.hive == nullptr) return ERROR_NO_MORE_ITEMS;
        const std::vector<hive::ValueId> values = resolved.hive->Values(resolved.node);
        if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
        name = resolved.hive->ValueName(values[index]);
        value = resolved.hive->ReadValue(values[index]);
        return ERROR_SUCCESS;
    });
}

std::optional<hive::ValueData> Registry::ReadValue(std::string_view keyPath, std::string_view valueName) const {
    std::lock_guard lock(mutex_);
    const std::optional<KeyPath> path = ParseKeyPath(keyPath);
    if (!path) return std::nullopt;
    const std::optional<ResolvedKey> key = keys_.Resolve(*path);
    if (!key || key->hive == nullptr) return std::nullopt;
    const std::optional<hive::ValueId> value = key->hive->FindValue(key->node, valueName);
    if (!value) return std::nullopt;
    return key->hive->ReadValue(*value);
}

std::optional<std::vector<std::string>> Registry::SubkeyNames(std::string_view keyPath) const {
    std::lock_guard lock(mutex_);
    const std::optional<KeyPath> path = ParseKeyPath(keyPath);
    if (!path) return std::nullopt;
    const std::optional<ResolvedKey> key = keys_.Resolve(*path);
    if (!key) return std::nullopt;
    std::vector<std::string> names;
    for (SubkeyEntry& entry : keys_.Subkeys(*key)) names.push_back(std::move(entry.name));
    return names;
}

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace win32
