#include "registry/KeyNamespace.h"

#include <sys/stat.h>

#include <algorithm>

#include "hive/HiveError.h"
#include "hive/NameFolding.h"
#include "registry/ControlSet.h"
#include "registry/HiveErrorCodes.h"

namespace win32 {
namespace {

// Aliases may lead to other aliases (HKEY_CURRENT_CONFIG through CurrentControlSet); a longer
// chain can only be a loop.
constexpr int kMaxAliasChain = 16;

std::string BadPathMessage(const std::string& keyPath) {
    return "\"" + keyPath +
           "\" is not a key path that starts with a registry root such as HKEY_LOCAL_MACHINE or HKEY_USERS";
}

}  // namespace

RegistryStatus KeyNamespace::Mount(const std::string& keyPath, const std::filesystem::path& hiveFile,
                                   bool unloadable) {
    const std::string what = "cannot mount " + hiveFile.string() + " at " + keyPath + ": ";
    const std::optional<KeyPath> at = ParseKeyPath(keyPath);
    if (!at) return RegistryStatus::Failure(ERROR_INVALID_PARAMETER, what + BadPathMessage(keyPath));
    if (const AliasEntry* alias = AliasAbove(*at)) {
        return RegistryStatus::Failure(ERROR_INVALID_PARAMETER, what + JoinKeyPath(alias->at) + " is an alias of " +
                                                                    JoinKeyPath(alias->target) +
                                                                    "; mount the hive below the alias's target");
    }
    for (const MountedHive& mount : mounts_) {
        if (PathsEqual(mount.at, *at)) {
            return RegistryStatus::Failure(ERROR_ALREADY_EXISTS, what + "the hive " + mount.hive->File().string() +
                                                                     " is mounted there already");
        }
    }
    try {
        auto hive = std::make_unique<hive::Hive>(hive::Hive::Open(hiveFile, hive::OpenMode::ReadWrite));
        const hive::FileIdentity read = hive->Identity();
        // A user's hive may be loaded more than once in a run; it is named once.
        const std::string left = hiveFile.string() + " (" + JoinKeyPath(*at) + "): " + hive->PendingLog();
        if (!hive->PendingLog().empty() &&
            std::find(leftToTheirLogs_.begin(), leftToTheirLogs_.end(), left) == leftToTheirLogs_.end())
            leftToTheirLogs_.push_back(left);
        mounts_.push_back(MountedHive{*at, std::move(hive), unloadable, false, read.device, read.inode});
    } catch (const hive::HiveError& error) {
        return RegistryStatus::Failure(Win32ErrorOf(error), "cannot mount " + keyPath + ": " + error.what());
    }
    return RegistryStatus::Success();
}

RegistryStatus KeyNamespace::Alias(const std::string& keyPath, const std::string& target) {
    const std::string what = "cannot make " + keyPath + " an alias of " + target + ": ";
    const std::optional<KeyPath> at = ParseKeyPath(keyPath);
    if (!at) return RegistryStatus::Failure(ERROR_INVALID_PARAMETER, what + BadPathMessage(keyPath));
    const std::optional<KeyPath> to = ParseKeyPath(target);
    if (!to) return RegistryStatus::Failure(ERROR_INVALID_PARAMETER, what + BadPathMessage(target));
    if (PathStartsWith(*to, *at)) {
        return RegistryStatus::Failure(ERROR_INVALID_PARAMETER, what + "the target lies below the alias itself");
    }
    for (const MountedHive& mount : mounts_) {
        if (PathStartsWith(mount.at, *at)) {
            return RegistryStatus::Failure(ERROR_ALREADY_EXISTS,
                                           what + "the hive " + mount.hive->File().string() + " is mounted at " +
                                               JoinKeyPath(mount.at));
        }
    }
    std::erase_if(aliases_, [&](const AliasEntry& alias) { return PathsEqual(alias.at, *at); });
    aliases_.push_back(AliasEntry{*at, *to});
    return RegistryStatus::Success();
}

RegistryStatus KeyNamespace::Unmount(const std::string& keyPath) {
    const std::optional<KeyPath> at = ParseKeyPath(keyPath);
    if (at) {
        const auto mount = std::find_if(mounts_.begin(), mounts_.end(),
                                        [&](const MountedHive& m) { return PathsEqual(m.at, *at); });
        if (mount != mounts_.end()) {
            mounts_.erase(mount);
            return RegistryStatus::Success();
        }
    }
    return RegistryStatus::Failure(ERROR_INVALID_PARAMETER, "cannot unmount " + keyPath + ": no hive is mounted there");
}

void KeyNamespace::Clear() {
    mounts_.clear();
    aliases_.clear();
    leftToTheirLogs_.clear();
}

bool KeyNamespace::FileMounted(const std::filesystem::path& hiveFile) const {
    return std::any_of(mounts_.begin(), mounts_.end(), [&](const MountedHive& mount) {
        std::error_code error;
        return std::filesystem::equivalent(mount.hive->File(), hiveFile, error);
    });
}

bool KeyNamespace::FileMounted(dev_t device, ino_t inode) const {
    return std::any_of(mounts_.begin(), mounts_.end(), [&](const MountedHive& mount) {
        return mount.device == device && mount.inode == inode;
    });
}

void KeyNamespace::MountedHive::NoteFileIdentity() {
    struct stat info {};
    if (::lstat(hive->File().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    device = info.st_dev;
    inode = info.st_ino;
}

hive::Hive* KeyNamespace::HiveAt(const KeyPath& path, bool& unloadable) const {
    for (const MountedHive& mount : mounts_) {
        if (PathsEqual(mount.at, path)) {
            unloadable = mount.unloadable;
            return mount.hive.get();
        }
    }
    return nullptr;
}

void KeyNamespace::Unload(const KeyPath& path) {
    const auto mount =
        std::find_if(mounts_.begin(), mounts_.end(), [&](const MountedHive& m) { return PathsEqual(m.at, path); });
    if (mount == mounts_.end()) return;
    if (mount->changed) {
        mount->hive->CommitAtomically();
        mount->changed = false;
    }
    mounts_.erase(mount);
}

void KeyNamespace::MarkChanged(const hive::Hive* hive) {
    for (MountedHive& mount : mounts_) {
        if (mount.hive.get() == hive) mount.changed = true;
    }
}

std::vector<std::string> KeyNamespace::CommitChanged() { return CommitChangedAt({}); }

std::vector<std::string> KeyNamespace::CommitChangedAt(const KeyPath& key) {
    std::vector<std::string> failures;
    for (MountedHive& mount : mounts_) {
        if (!mount.changed || !(PathStartsWith(key, mount.at) || PathStartsWith(mount.at, key))) continue;
        try {
            mount.hive->CommitAtomically();
            mount.changed = false;
            mount.NoteFileIdentity();
        } catch (const hive::HiveError& error) {
            failures.push_back("the hive of " + JoinKeyPath(mount.at) + " could not be written back: " + error.what());
        }
    }
    return failures;
}

const KeyNamespace::AliasEntry* KeyNamespace::AliasAbove(const KeyPath& path) const {
    const AliasEntry* best = nullptr;
    for (const AliasEntry& alias : aliases_) {
        if (PathStartsWith(path, alias.at) && (best == nullptr || alias.at.size() > best->at.size())) best = &alias;
    }
    return best;
}

const KeyNamespace::MountedHive* KeyNamespace::MountAbove(const KeyPath& path) const {
    const MountedHive* best = nullptr;
    for (const MountedHive& mount : mounts_) {
        if (PathStartsWith(path, mount.at) && (best == nullptr || mount.at.size() > best->at.size())) best = &mount;
    }
    return best;
}

std::optional<KeyPath> KeyNamespace::ApplyAliases(KeyPath path) const {
    for (int step = 0; step < kMaxAliasChain; ++step) {
        const AliasEntry* alias = AliasAbove(path);
        if (alias == nullptr) return path;
        KeyPath replaced = alias->target;
        replaced.insert(replaced.end(), path.begin() + static_cast<std::ptrdiff_t>(alias->at.size()), path.end());
        path = std::move(replaced);
    }
    return std::nullopt;
}

std::optional<hive::NodeId> KeyNamespace::Walk(const MountedHive& mount, const KeyPath& path,
                                               KeyPath& canonical) const {
    const hive::Hive& hive = *mount.hive;
    hive::NodeId node = hive.Root();
    KeyPath walked = mount.at;
    canonical = mount.at;
    for (std::size_t i = mount.at.size(); i < path.size(); ++i) {
        std::optional<hive::NodeId> child = hive.FindChild(node, path[i]);
        bool linked = false;
        if (!child && IsCurrentControlSetLink(walked, path[i])) {
            child = CurrentControlSet(hive, node);
            linked = true;
        }
        if (!child) return std::nullopt;
        node = *child;
        walked.push_back(path[i]);
        canonical.push_back(linked ? hive.NodeName(node) : path[i]);
    }
    return node;
}

bool KeyNamespace::LiesAboveMountPoint(const KeyPath& path) const {
    const auto below = [&](const KeyPath& place) { return place.size() > path.size() && PathStartsWith(place, path); };
    return std::any_of(mounts_.begin(), mounts_.end(), [&](const MountedHive& m) { return below(m.at); }) ||
           std::any_of(aliases_.begin(), aliases_.end(), [&](const AliasEntry& a) { return below(a.at); });
}

std::optional<ResolvedKey> KeyNamespace::Resolve(const KeyPath& path) const {
    std::optional<KeyPath> aliased = ApplyAliases(path);
    if (!aliased) return std::nullopt;
    if (const MountedHive* mount = MountAbove(*aliased)) {
        KeyPath canonical;
        if (std::optional<hive::NodeId> node = Walk(*mount, *aliased, canonical)) {
            return ResolvedKey{std::move(*aliased), mount->hive.get(), *node, std::move(canonical)};
        }
    }
    if (aliased->size() == 1 || LiesAboveMountPoint(*aliased)) {
        KeyPath canonical = *aliased;
        return ResolvedKey{std::move(*aliased), nullptr, {}, std::move(canonical)};
    }
    return std::nullopt;
}

std::vector<SubkeyEntry> KeyNamespace::PlacesBelow(const ResolvedKey& key) const {
    std::vector<SubkeyEntry> places;
    const auto add = [&](const KeyPath& place, std::uint64_t lastWrite) {
        if (place.size() <= key.path.size() || !PathStartsWith(place, key.path)) return;
        const std::string& name = place[key.path.size()];
        if (key.hive != nullptr && key.hive->FindChild(key.node, name)) return;
        const bool known = std::any_of(places.begin(), places.end(),
                                       [&](const SubkeyEntry& entry) { return hive::NamesEqual(entry.name, name); });
        if (!known) places.push_back(SubkeyEntry{name, place.size() == key.path.size() + 1 ? lastWrite : 0});
    };
    for (const MountedHive& mount : mounts_) add(mount.at, mount.hive->NodeTimestamp(mount.hive->Root()));
    for (const AliasEntry& alias : aliases_) add(alias.at, 0);
    std::sort(places.begin(), places.end(), [](const SubkeyEntry& a, const SubkeyEntry& b) {
        return hive::FoldName(a.name) < hive::FoldName(b.name);
    });
    return places;
}

std::optional<SubkeyEntry> KeyNamespace::SubkeyAt(const ResolvedKey& key, std::size_t index) const {
    if (key.hive != nullptr) {
        if (const std::optional<hive::NodeId> child = key.hive->ChildAt(key.node, index)) {
            return SubkeyEntry{key.hive->NodeName(*child), key.hive->NodeTimestamp(*child)};
        }
        index -= key.hive->ChildCount(key.node);
    }
    std::vector<SubkeyEntry> places = PlacesBelow(key);
    if (index < places.size()) return std::move(places[index]);
    return std::nullopt;
}

std::vector<SubkeyEntry> KeyNamespace::Subkeys(const ResolvedKey& key) const {
    std::vector<SubkeyEntry> subkeys;
    if (key.hive != nullptr) {
        for (hive::NodeId child : key.hive->Children(key.node)) {
            subkeys.push_back(SubkeyEntry{key.hive->NodeName(child), key.hive->NodeTimestamp(child)});
        }
    }
    std::vector<SubkeyEntry> places = PlacesBelow(key);
    subkeys.insert(subkeys.end(), std::make_move_iterator(places.begin()), std::make_move_iterator(places.end()));
    return subkeys;
}

}  // namespace win32
