#include "kernel32/FileObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kernel32/ListingAhead.h"
#include "machine/Machine.h"
#include "registry/Registry.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

// Never destroyed: the handles still open when the process ends close after the other statics
// are gone.
std::vector<FileObject*>& OpenFiles() {
    static auto* files = new std::vector<FileObject*>;
    return *files;
}

DWORD ReadAccess(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL); }
DWORD WriteAccess(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL); }
DWORD DeleteAccess(DWORD access) { return access & DELETE; }

bool Compatible(DWORD accessA, DWORD shareA, DWORD accessB, DWORD shareB) {
    auto admits = [](DWORD access, DWORD otherShare) {
        return (!ReadAccess(access) || (otherShare & FILE_SHARE_READ)) &&
               (!WriteAccess(access) || (otherShare & FILE_SHARE_WRITE)) &&
               (!DeleteAccess(access) || (otherShare & FILE_SHARE_DELETE));
    };
    return admits(accessA, shareB) && admits(accessB, shareA);
}

struct PendingDeletion {
    std::shared_ptr<const HostDescriptor> folder;
    std::string name;
    dev_t device;
    ino_t inode;
};

// Never destroyed either: the files are removed as their last handles close at the end of the
// process, as when a process ends on Windows.
std::vector<PendingDeletion>& PendingDeletions() {
    static auto* deletions = new std::vector<PendingDeletion>;
    return *deletions;
}

bool IsOpen(dev_t device, ino_t inode) {
    return std::any_of(OpenFiles().begin(), OpenFiles().end(),
                       [&](const FileObject* open) { return open->device == device && open->inode == inode; });
}

// The entry goes only if it is still the file that was deleted: it may have been renamed since.
void RemovePending(dev_t device, ino_t inode) {
    auto pending = std::find_if(PendingDeletions().begin(), PendingDeletions().end(), [&](const PendingDeletion& entry) {
        return entry.device == device && entry.inode == inode;
    });
    if (pending == PendingDeletions().end()) return;
    struct stat info {};
    if (::fstatat(pending->folder->Descriptor(), pending->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == device && info.st_ino == inode) {
        const FolderChange change(pending->folder->Descriptor());
        ::unlinkat(pending->folder->Descriptor(), pending->name.c_str(), 0);
    }
    PendingDeletions().erase(pending);
}

// A process that has been terminated holds nothing any more.
bool HeldByMachineProcess(dev_t device, ino_t inode, DWORD access, DWORD share) {
    if (!HasCurrentMachine()) return false;
    const Machine& machine = CurrentMachine();
    const std::vector<HeldFile>& files = machine.HeldFiles();
    const std::pair<dev_t, ino_t> identity{device, inode};
    auto held = std::lower_bound(files.begin(), files.end(), identity, [](const HeldFile& file, const auto& wanted) {
        return std::pair{file.device, file.inode} < wanted;
    });
    for (; held != files.end() && held->device == device && held->inode == inode; ++held) {
        const ProcessConfig& process = machine.Config().processes[held->process];
        const HeldFileConfig& file = process.openFiles[held->file];
        if (!process.terminated && !Compatible(file.access, file.share, access, share)) return true;
    }
    return false;
}

}  // namespace

FileObject::FileObject(int descriptor, std::string hostPath, dev_t device, ino_t inode,
                       DWORD access, DWORD share)
    : opened(std::make_shared<HostDescriptor>(descriptor)), descriptor(descriptor), hostPath(std::move(hostPath)),
      device(device), inode(inode), access(access), share(share) {
    OpenFiles().push_back(this);
}

FileObject::~FileObject() {
    std::vector<FileObject*>& files = OpenFiles();
    // Handles close mostly in the reverse order of their opening.
    files.erase(std::find(files.rbegin(), files.rend(), this).base() - 1);
    if (!PendingDeletions().empty() && !IsOpen(device, inode)) RemovePending(device, inode);
}

std::optional<std::uint64_t> FileSize(const FileObject& file) {
    if (file.steadySize) return file.steadySize;
    struct stat info {};
    if (::fstat(file.descriptor, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool SharingAllows(dev_t device, ino_t inode, DWORD access, DWORD share) {
    for (const FileObject* open : OpenFiles()) {
        if (open->device == device && open->inode == inode &&
            !Compatible(open->access, open->share, access, share))
            return false;
    }
    return !TheRegistry().HoldsHiveFile(device, inode) && !HeldByMachineProcess(device, inode, access, share);
}

bool DeleteWhenClosed(const HostLocation& location) {
    if (!IsOpen(location.info.st_dev, location.info.st_ino)) return false;
    if (!IsDeletePending(location.info.st_dev, location.info.st_ino))
        PendingDeletions().push_back({location.folder, location.name, location.info.st_dev, location.info.st_ino});
    return true;
}

bool IsDeletePending(dev_t device, ino_t inode) {
    return std::any_of(PendingDeletions().begin(), PendingDeletions().end(), [&](const PendingDeletion& entry) {
        return entry.device == device && entry.inode == inode;
    });
}

}  // namespace win32
