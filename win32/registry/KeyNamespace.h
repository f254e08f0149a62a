// The tree of registry keys that a process sees: hives mounted at key paths, aliases such as
// HKEY_CURRENT_USER, and the keys above the mount points (HKEY_LOCAL_MACHINE on the NT family,
// HKEY_USERS) that exist only to hold them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hive/Hive.h"
#include "registry/KeyPath.h"
#include "registry/RegistryStatus.h"

namespace win32 {

struct ResolvedKey {
    KeyPath path;                 // aliases applied
    hive::Hive* hive = nullptr;   // null for a key that lies above the mount points
    hive::NodeId node{};
    // The key's one name for access lists: aliases applied and CurrentControlSet replaced by the
    // control set it stands for.
    KeyPath canonical;
};

struct SubkeyEntry {
    std::string name;
    std::uint64_t lastWrite = 0;  // FILETIME; 0 for keys above the mount points
};

class KeyNamespace {
public:
    // Opens the hive for reading and writing (writes stay in memory until committed). The
    // hive's root becomes the key at `keyPath`, which may be a whole root. Only a hive mounted
    // as `unloadable` (by RegLoadKey) may be unloaded; the others are in use by the system.
    RegistryStatus Mount(const std::string& keyPath, const std::filesystem::path& hiveFile, bool unloadable = false);
    // Makes `keyPath` and everything below it stand for `target`; replaces an earlier alias of
    // the same path.
    RegistryStatus Alias(const std::string& keyPath, const std::string& target);
    RegistryStatus Unmount(const std::string& keyPath);
    void Clear();

    // Whether a hive is mounted from this file (the same file under any name).
    bool FileMounted(const std::filesystem::path& hiveFile) const;
    // Whether the file with this identity (st_dev, st_ino) is the file of a mounted hive.
    bool FileMounted(dev_t device, ino_t inode) const;
    // The hive mounted exactly at `path`, or null; `unloadable` tells how it was mounted.
    hive::Hive* HiveAt(const KeyPath& path, bool& unloadable) const;
    // Writes the hive mounted at `path` back if it changed, then drops it. On a failed write the
    // hive stays mounted and HiveError is thrown.
    void Unload(const KeyPath& path);
    // Notes that a mounted hive was changed in memory and needs writing back.
    void MarkChanged(const hive::Hive* hive);
    // Writes back every changed hive; the messages of the hives that could not be written, which
    // stay changed (their files are as they were).
    std::vector<std::string> CommitChanged();
    // Each hive mounted since the last Clear whose transaction log holds changes not in its file,
    // as "FILE (KEY): why"; writes to them were refused.
    const std::vector<std::string>& HivesLeftToTheirLogs() const { return leftToTheirLogs_; }

    // CommitChanged for the hive that holds the key at `key` and the hives mounted below it.
    std::vector<std::string> CommitChangedAt(const KeyPath& key);

    // Nothing when no key lies at `path`. Throws hive::HiveError when a hive is damaged.
    std::optional<ResolvedKey> Resolve(const KeyPath& path) const;
    // The subkey at `index` in enumeration order: the hive's own subkeys in their stored
    // order, then the mount points and aliases directly below the key, sorted by name.
    std::optional<SubkeyEntry> SubkeyAt(const ResolvedKey& key, std::size_t index) const;
    // All of them, in the same order.
    std::vector<SubkeyEntry> Subkeys(const ResolvedKey& key) const;

private:
    struct MountedHive {
        KeyPath at;
        std::unique_ptr<hive::Hive> hive;
        bool unloadable = false;
        bool changed = false;
        // The identity of the hive's file (st_dev, st_ino): the file it was read from, then the
        // file it was written to.
        dev_t device = 0;
        ino_t inode = 0;
        void NoteFileIdentity();
    };
    struct AliasEntry {
        KeyPath at;
        KeyPath target;
    };

    std::optional<KeyPath> ApplyAliases(KeyPath path) const;
    const AliasEntry* AliasAbove(const KeyPath& path) const;
    const MountedHive* MountAbove(const KeyPath& path) const;
    std::optional<hive::NodeId> Walk(const MountedHive& mount, const KeyPath& path, KeyPath& canonical) const;
    bool LiesAboveMountPoint(const KeyPath& path) const;
    std::vector<SubkeyEntry> PlacesBelow(const ResolvedKey& key) const;

    std::vector<MountedHive> mounts_;
    std::vector<AliasEntry> aliases_;
    std::vector<std::string> leftToTheirLogs_;
};

}  // namespace win32
