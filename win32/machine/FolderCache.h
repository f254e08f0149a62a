// The folders that recent paths went through, kept open, so that a path in or below a folder met
// just before resolves without descending from the drive's root again. A drive walk resolves
// every file of every folder, down to thousands of levels, so this keeps the walk linear.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/HostLocation.h"
#include "win32/types.h"

namespace win32 {

class FolderCache {
public:
    struct Folder {
        std::shared_ptr<const HostDescriptor> handle;
        std::string hostRelative;  // the names as spelt on the host, joined by '/'
    };

    // Opens the folder reached from the host folder `driveRoot` through `names`, each matched
    // without regard to case. A symbolic link, a file or a missing name on the way gives nothing
    // and ERROR_PATH_NOT_FOUND. A folder kept open is trusted as it is; the caller who misses an
    // entry in it asks again with `recheck`, which lets go of folders removed since they were
    // opened (a removed folder holds no entries, so only a miss can mean one). `heldRoot`, when
    // given, is `driveRoot` held open by the caller: the root is then never opened by its path.
    std::optional<Folder> Open(const std::filesystem::path& driveRoot, const std::vector<std::string>& names,
                               DWORD& error, bool recheck = false,
                               const std::shared_ptr<const HostDescriptor>& heldRoot = nullptr);
    // Forgets every open folder; for when folders of the image were renamed. (A removed folder is
    // noticed by itself.)
    void Clear() { chains_.clear(); }
    // Paths from `root` (a drive's folder) never enter another file system mounted below it, nor a
    // bind mount: a folder that is the root of a mount is not found, as a junction is not.
    void KeepOnFileSystem(const std::filesystem::path& root) { boundedRoots_.push_back(root); }

private:
    struct Level {
        std::string name;                        // as spelt on the host
        std::string asked;                       // as spelt by the path that found it
        std::shared_ptr<HostDescriptor> handle;  // kept open for some levels only
    };
    // One path from a drive's root downwards.
    struct Chain {
        std::filesystem::path root;
        std::shared_ptr<const HostDescriptor> rootHandle;
        std::vector<Level> levels;
        unsigned long long lastUse = 0;
        bool bounded = false;  // kept on the root's file system
    };

    Chain* ChainFor(const std::filesystem::path& driveRoot, const std::vector<std::string>& names, DWORD& error,
                    const std::shared_ptr<const HostDescriptor>& heldRoot);
    static bool Reopen(Chain& chain, size_t index);
    static void Trim(Chain& chain);

    std::vector<Chain> chains_;
    std::vector<std::filesystem::path> boundedRoots_;
    unsigned long long clock_ = 0;
};

// Whether the folder was removed since it was opened.
bool IsRemoved(const HostDescriptor& folder);

// The entry of an open folder that `name` names, as it is spelt on the host: the entry whose name
// equals it without regard to case, or else the one whose 8.3 name it is, for Windows opens
// through short names wherever a long name works.
std::optional<std::string> FindEntryName(int folder, const std::string& name);

}  // namespace win32
