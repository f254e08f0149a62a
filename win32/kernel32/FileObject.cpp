#include "kernel32/FileObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "machine/Machine.h"
#include "machine/NoCase.h"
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

// "read,write" and the like, as machine.json writes access rights and share modes.
DWORD ParseRights(const nlohmann::json& value, DWORD read, DWORD write, DWORD del) {
    if (!value.is_string()) return 0;
    DWORD rights = 0;
    std::string text = value.get<std::string>();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (EqualNoCase(word, "read")) rights |= read;
        if (EqualNoCase(word, "write")) rights |= write;
        if (EqualNoCase(word, "delete")) rights |= del;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rights;
}

bool HeldByMachineProcess(dev_t device, ino_t inode, DWORD access, DWORD share) {
    if (!HasCurrentMachine()) return false;
    const Machine& machine = CurrentMachine();
    auto processes = machine.Config().document.find("processes");
    if (processes == machine.Config().document.end() || !processes->is_array()) return false;
    for (const auto& process : *processes) {
        auto held = process.find("openFiles");
        if (held == process.end() || !held->is_array()) continue;
        for (const auto& file : *held) {
            auto path = file.find("path");
            if (path == file.end() || !path->is_string()) continue;
            DWORD error = 0;
            auto host = machine.Locate(path->get<std::string>(), error);
            struct stat info {};
            if (!host || ::fstatat(host->Folder(), host->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (info.st_dev != device || info.st_ino != inode) continue;
            DWORD heldAccess = ParseRights(file.value("access", nlohmann::json("read")), GENERIC_READ,
                                           GENERIC_WRITE, DELETE);
            DWORD heldShare = ParseRights(file.value("share", nlohmann::json("")), FILE_SHARE_READ,
                                          FILE_SHARE_WRITE, FILE_SHARE_DELETE);
            if (!Compatible(heldAccess, heldShare, access, share)) return true;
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
