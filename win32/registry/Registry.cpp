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
    access_.Clear();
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

LONG Registry::PathBelow(HKEY parent, std::string_view subKey, KeyPath& path, std::size_t* parentLength) const {
    ResolvedKey base;
    if (const LONG error = KeyOfHandle(parent, 0, base); error != ERROR_SUCCESS) return error;
    const std::optional<std::vector<std::string>> names = SplitSubKey(subKey);
    if (!names) return ERROR_BAD_PATHNAME;
    path = std::move(base.path);
    if (parentLength != nullptr) *parentLength = path.size();
    path.insert(path.end(), names->begin(), names->end());
    return ERROR_SUCCESS;
}

LONG Registry::RightsFor(const ResolvedKey& key, REGSAM access, REGSAM& rights) const {
    const REGSAM granted = access_.Granted(key.canonical);
    const REGSAM asked = KeyRightsOf(access & ~MAXIMUM_ALLOWED);
    if ((asked & ~granted) != 0) return ERROR_ACCESS_DENIED;
    rights = (access & MAXIMUM_ALLOWED) != 0 ? granted : asked;
    if ((access & MAXIMUM_ALLOWED) != 0 && granted == 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LONG Registry::OpenKey(HKEY parent, std::string_view subKey, REGSAM access, HKEY* result) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        KeyPath path;
        if (const LONG error = PathBelow(parent, subKey, path); error != ERROR_SUCCESS) return error;
        std::optional<ResolvedKey> key = keys_.Resolve(path);
        if (!key) return ERROR_FILE_NOT_FOUND;
        REGSAM rights = 0;
        if (const LONG error = RightsFor(*key, access, rights); error != ERROR_SUCCESS) return error;
        *result = handles_.Add(OpenedKey{std::move(key->path), rights, false});
        return ERROR_SUCCESS;
    });
}

LONG Registry::CreateKey(HKEY parent, std::string_view subKey, REGSAM access, HKEY* result, bool& created) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        KeyPath wanted;
        std::size_t parentLength = 0;
        if (const LONG error = PathBelow(parent, subKey, wanted, &parentLength); error != ERROR_SUCCESS) return error;
        // Walks down from the parent's key, creating what is missing.
        KeyPath path(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(parentLength));
        std::optional<ResolvedKey> key = keys_.Resolve(path);
        if (!key) return ERROR_KEY_DELETED;
        created = false;
        for (std::size_t i = parentLength; i < wanted.size(); ++i) {
            const std::string& name = wanted[i];
            path.push_back(name);
            std::optional<ResolvedKey> next = keys_.Resolve(path);
            if (!next) {
                if (key->hive == nullptr) return ERROR_ACCESS_DENIED;
                if ((access_.Granted(key->canonical) & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
                key->hive->EnsureChild(key->node, name);
                keys_.MarkChanged(key->hive);
                created = true;
                next = keys_.Resolve(path);
                if (!next) return ERROR_REGISTRY_IO_FAILED;
            }
            key = std::move(next);
        }
        REGSAM rights = 0;
        if (const LONG error = RightsFor(*key, access, rights); error != ERROR_SUCCESS) return error;
        *result = handles_.Add(OpenedKey{std::move(key->path), rights, false});
        return ERROR_SUCCESS;
    });
}

LONG Registry::DeleteKey(HKEY parent, std::string_view subKey, bool withSubkeys) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        KeyPath path;
        if (const LONG error = PathBelow(parent, subKey, path); error != ERROR_SUCCESS) return error;
        const std::optional<ResolvedKey> key = keys_.Resolve(path);
        if (!key) return ERROR_FILE_NOT_FOUND;
        if (key->hive == nullptr || key->node == key->hive->Root()) return ERROR_ACCESS_DENIED;
        if ((access_.Granted(key->canonical) & DELETE) == 0) return ERROR_ACCESS_DENIED;
        const std::vector<SubkeyEntry> subkeys = keys_.Subkeys(*key);
        if (!subkeys.empty()) {
            if (!withSubkeys || subkeys.size() != key->hive->ChildCount(key->node)) return ERROR_ACCESS_DENIED;
        }
        key->hive->DeleteKey(key->node);
        keys_.MarkChanged(key->hive);
        access_.ForgetTree(key->canonical);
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

LONG Registry::SetValue(HKEY key, std::string_view valueName, DWORD type, std::span<const BYTE> bytes) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, KEY_SET_VALUE, resolved); error != ERROR_SUCCESS) return error;
        if (resolved.hive == nullptr) return ERROR_ACCESS_DENIED;
        if (const LONG fault = access_.WriteFault(resolved.canonical); fault != ERROR_SUCCESS) return fault;
        resolved.hive->SetValue(resolved.node, valueName, type, bytes);
        keys_.MarkChanged(resolved.hive);
        return ERROR_SUCCESS;
    });
}

LONG Registry::DeleteValue(HKEY key, std::string_view valueName) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, KEY_SET_VALUE, resolved); error != ERROR_SUCCESS) return error;
        if (resolved.hive == nullptr) return ERROR_FILE_NOT_FOUND;
        if (const LONG fault = access_.WriteFault(resolved.canonical); fault != ERROR_SUCCESS) return fault;
        if (!resolved.hive->DeleteValue(resolved.node, valueName)) return ERROR_FILE_NOT_FOUND;
        keys_.MarkChanged(resolved.hive);
        return ERROR_SUCCESS;
    });
}

LONG Registry::CheckKeyRights(HKEY key, REGSAM needed) const {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        return KeyOfHandle(key, needed, resolved);
    });
}

LONG Registry::SetKeyAccess(HKEY key, REGSAM granted, std::string& keyPath) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, WRITE_DAC, resolved); error != ERROR_SUCCESS) return error;
        access_.Set(resolved.canonical, granted);
        keyPath = JoinKeyPath(resolved.canonical);
        return ERROR_SUCCESS;
    });
}

std::optional<KeyPath> Registry::DeclaredPath(std::string_view keyPath, RegistryStatus& status) {
    std::optional<KeyPath> path = ParseKeyPath(keyPath);
    if (!path || path->size() < 2 || (path->front() != "HKEY_LOCAL_MACHINE" && path->front() != "HKEY_USERS")) {
        status = RegistryStatus::Failure(ERROR_INVALID_PARAMETER,
                                         "\"" + std::string(keyPath) +
                                             "\" is not the path of a key below HKEY_LOCAL_MACHINE or HKEY_USERS");
        return std::nullopt;
    }
    return path;
}

RegistryStatus Registry::DeclareKeyAccess(std::string_view keyPath, REGSAM granted) {
    std::lock_guard lock(mutex_);
    RegistryStatus status = RegistryStatus::Success();
    if (const std::optional<KeyPath> path = DeclaredPath(keyPath, status)) access_.Set(*path, granted);
    return status;
}

RegistryStatus Registry::DeclareWriteFault(std::string_view keyPath, LONG error) {
    std::lock_guard lock(mutex_);
    RegistryStatus status = RegistryStatus::Success();
    if (const std::optional<KeyPath> path = DeclaredPath(keyPath, status)) access_.SetWriteFault(*path, error);
    return status;
}

std::optional<KeyPath> Registry::HivePlace(HKEY root, std::string_view name) const {
    const std::optional<OpenedKey> open = handles_.Find(root);
    if (!open || !open->predefined) return std::nullopt;
    if (open->path.front() != "HKEY_USERS" && open->path.front() != "HKEY_LOCAL_MACHINE") return std::nullopt;
    if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
    return KeyPath{open->path.front(), std::string(name)};
}

LONG Registry::LoadHive(HKEY root, std::string_view name, const std::filesystem::path& hiveFile) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        const std::optional<KeyPath> place = HivePlace(root, name);
        if (!place) return ERROR_INVALID_PARAMETER;
        if (keys_.FileMounted(hiveFile)) return ERROR_SHARING_VIOLATION;
        if (keys_.Resolve(*place)) return ERROR_ALREADY_EXISTS;
        return keys_.Mount(JoinKeyPath(*place), hiveFile, true).Code();
    });
}

bool Registry::HoldsHiveFile(dev_t device, ino_t inode) const {
    std::lock_guard lock(mutex_);
    return keys_.FileMounted(device, inode);
}

LONG Registry::UnloadHive(HKEY root, std::string_view name) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        const std::optional<KeyPath> place = HivePlace(root, name);
        if (!place) return ERROR_INVALID_PARAMETER;
        bool unloadable = false;
        if (keys_.HiveAt(*place, unloadable) == nullptr) {
            return keys_.Resolve(*place) ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
        }
        if (!unloadable || handles_.AnyOpenAt(*place)) return ERROR_ACCESS_DENIED;
        try {
            keys_.Unload(*place);
        } catch (const hive::HiveError&) {
            return ERROR_REGISTRY_IO_FAILED;
        }
        return ERROR_SUCCESS;
    });
}

std::vector<std::string> Registry::CommitChanges() {
    std::lock_guard lock(mutex_);
    return keys_.CommitChanged();
}

std::vector<std::string> Registry::HivesLeftToTheirLogs() const {
    std::lock_guard lock(mutex_);
    return keys_.HivesLeftToTheirLogs();
}

LONG Registry::FlushKey(HKEY key) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        ResolvedKey resolved;
        if (const LONG error = KeyOfHandle(key, 0, resolved); error != ERROR_SUCCESS) return error;
        return keys_.CommitChangedAt(resolved.path).empty() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    });
}

LONG Registry::WriteValue(std::string_view keyPath, std::string_view valueName, const hive::ValueData& value) {
    std::lock_guard lock(mutex_);
    return Guarded([&]() -> LONG {
        const std::optional<KeyPath> path = ParseKeyPath(keyPath);
        if (!path) return ERROR_INVALID_PARAMETER;
        const std::optional<ResolvedKey> key = keys_.Resolve(*path);
        if (!key) return ERROR_FILE_NOT_FOUND;
        if (key->hive == nullptr) return ERROR_ACCESS_DENIED;
        key->hive->SetValue(key->node, valueName, value.type, value.bytes);
        keys_.MarkChanged(key->hive);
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
