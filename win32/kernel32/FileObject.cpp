#include "kernel32/FileObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "machine/Machine.h"
#include "registry/Registry.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

std::vector<FileObject*>& OpenFiles() {
    static std::vector<FileObject*> files;
    return files;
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

// A process that has been terminated holds nothing any more.
bool HeldByMachineProcess(dev_t device, ino_t inode, DWORD access, DWORD share) {
    if (!HasCurrentMachine()) return false;
    const Machine& machine = CurrentMachine();
    for (const ProcessConfig& process : machine.Config().processes) {
        if (process.terminated) continue;
        for (const HeldFileConfig& file : process.openFiles) {
            DWORD error = 0;
            auto host = machine.Locate(file.path, error);
            struct stat info {};
            if (!host || ::fstatat(host->Folder(), host->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (info.st_dev != device || info.st_ino != inode) continue;
            if (!Compatible(file.access, file.share, access, share)) return true;
        }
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

FileObject::~FileObject() { std::erase(OpenFiles(), this); }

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

}  // namespace win32
