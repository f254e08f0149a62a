#include "machine/FolderCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel32/ShortNames.h"
#include "machine/MountRoot.h"
#include "machine/NoCase.h"
#include "win32/errors.h"

namespace win32 {
namespace {

// A few paths at a time: the walk, and the other files a run touches while it walks.
constexpr size_t kChains = 3;
// Descriptors stay open for the deepest levels of a chain and for every kCheckpoint-th level;
// the others are reopened from the nearest open one when the walk climbs back. This bounds the
// descriptors a chain holds (a path of 32767 characters has up to 16383 levels).
constexpr size_t kWindow = 64;
constexpr size_t kCheckpoint = 256;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::shared_ptr<HostDescriptor> OpenChild(int parent, const std::string& name, bool bounded) {
    if (bounded && IsMountRoot(parent, name)) {
        errno = EXDEV;
        return nullptr;
    }
    int descriptor = ::openat(parent, name.c_str(), kFolderFlags);
    return descriptor < 0 ? nullptr : std::make_shared<HostDescriptor>(descriptor);
}

}  // namespace

bool IsRemoved(const HostDescriptor& folder) {
    struct stat info {};
    return ::fstat(folder.Descriptor(), &info) != 0 || info.st_nlink == 0;
}

HostDescriptor::~HostDescriptor() { ::close(descriptor_); }

std::string HostLocation::HostPath() const {
    return name == "." ? *hostFolder : *hostFolder + "/" + name;
}

std::string HostLocation::ShortHostPath() const {
    return "/proc/self/fd/" + std::to_string(Folder()) + "/" + name;
}

std::optional<std::string> FindEntryName(int folder, const std::string& name) {
    int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    DIR* listing = ::fdopendir(descriptor);
    if (listing == nullptr) {
        ::close(descriptor);
        return std::nullopt;
    }
    // The whole folder is kept only when the name may be a short one, whose number depends on
    // the folder's other names.
    const bool mayBeShort = name.find('~') != std::string::npos && IsOwnShortName(name, ShortNameRule::Ntfs);
    std::vector<std::string> names;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        if (EqualNoCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
        if (mayBeShort && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    if (found || !mayBeShort) return found;
    return LongNameOf(std::move(names), name);
}

FolderCache::Chain* FolderCache::ChainFor(const std::filesystem::path& driveRoot,
                                          const std::vector<std::string>& names, DWORD& error,
                                          const std::shared_ptr<const HostDescriptor>& heldRoot) {
    Chain* best = nullptr;
    size_t bestMatch = 0;
    for (Chain& chain : chains_) {
        if (chain.root != driveRoot || (heldRoot && chain.rootHandle != heldRoot)) continue;
        size_t match = 0;
        // Only the spellings met before: a folder may hold another whose name differs only in case.
        while (match < chain.levels.size() && match < names.size() &&
               (chain.levels[match].name == names[match] || chain.levels[match].asked == names[match]))
            ++match;
        if (best == nullptr || match > bestMatch || (match == bestMatch && chain.levels.empty())) {
            best = &chain;
            bestMatch = match;
        }
    }
    if (best != nullptr && (bestMatch > 0 || best->levels.empty())) {
        best->levels.resize(bestMatch);
        return best;
    }
    std::shared_ptr<const HostDescriptor> root = heldRoot;
    if (!root) {
        const int descriptor = ::open(driveRoot.c_str(), kFolderFlags);
        if (descriptor < 0) {
            error = ERROR_PATH_NOT_FOUND;
            return nullptr;
        }
        root = std::make_shared<const HostDescriptor>(descriptor);
    }
    if (chains_.size() >= kChains) {
        auto oldest = std::min_element(chains_.begin(), chains_.end(),
                                       [](const Chain& a, const Chain& b) { return a.lastUse < b.lastUse; });
        chains_.erase(oldest);
    }
    const bool bounded = std::find(boundedRoots_.begin(), boundedRoots_.end(), driveRoot) != boundedRoots_.end();
    chains_.push_back(Chain{driveRoot, std::move(root), {}, 0, bounded});
    return &chains_.back();
}

bool FolderCache::Reopen(Chain& chain, size_t index) {
    size_t first = index;
    while (first > 0 && !chain.levels[first - 1].handle) --first;
    int parent = first == 0 ? chain.rootHandle->Descriptor() : chain.levels[first - 1].handle->Descriptor();
    for (size_t level = first; level <= index; ++level) {
        chain.levels[level].handle = OpenChild(parent, chain.levels[level].name, chain.bounded);
        if (!chain.levels[level].handle) {
            // Renamed or removed since: what lies below is unknown.
            chain.levels.resize(level);
            return false;
        }
        parent = chain.levels[level].handle->Descriptor();
    }
    return true;
}

void FolderCache::Trim(Chain& chain) {
    size_t size = chain.levels.size();
    for (size_t level = 0; level < size; ++level) {
        bool keep = size - level <= kWindow || (level + 1) % kCheckpoint == 0;
        if (!keep) chain.levels[level].handle.reset();
    }
}

std::optional<FolderCache::Folder> FolderCache::Open(const std::filesystem::path& driveRoot,
                                                     const std::vector<std::string>& names, DWORD& error,
                                                     bool recheck,
                                                     const std::shared_ptr<const HostDescriptor>& heldRoot) {
    Chain* chain = ChainFor(driveRoot, names, error, heldRoot);
    if (chain == nullptr) return std::nullopt;
    chain->lastUse = ++clock_;
    // A folder removed since it was opened has no links left; what lay below it is gone too.
    while (recheck && !chain->levels.empty() && chain->levels.back().handle &&
           IsRemoved(*chain->levels.back().handle))
        chain->levels.pop_back();
    while (!chain->levels.empty() && !chain->levels.back().handle && !Reopen(*chain, chain->levels.size() - 1)) {
    }
    for (size_t level = chain->levels.size(); level < names.size(); ++level) {
        int parent = level == 0 ? chain->rootHandle->Descriptor() : chain->levels[level - 1].handle->Descriptor();
        std::string spelt = names[level];
        std::shared_ptr<HostDescriptor> handle = OpenChild(parent, spelt, chain->bounded);
        if (!handle && errno == ENOENT) {
            if (std::optional<std::string> found = FindEntryName(parent, names[level])) {
                spelt = *found;
                handle = OpenChild(parent, spelt, chain->bounded);
            }
        }
        if (!handle) {
            Trim(*chain);
            if (!recheck) return Open(driveRoot, names, error, true, heldRoot);
            error = ERROR_PATH_NOT_FOUND;
            return std::nullopt;
        }
        chain->levels.push_back(Level{std::move(spelt), names[level], std::move(handle)});
    }
    Trim(*chain);
    Folder folder;
    folder.handle = chain->levels.empty() ? chain->rootHandle : chain->levels.back().handle;
    for (size_t level = 0; level < chain->levels.size(); ++level) {
        if (level > 0) folder.hostRelative += '/';
        folder.hostRelative += chain->levels[level].name;
    }
    return folder;
}

}  // namespace win32
