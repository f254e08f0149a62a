// An open file of the image behind a HANDLE, and the sharing rules between open files.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "kernel32/Handles.h"

namespace win32 {

// An open file's descriptor, closed when the last of its holders goes: the file's handle and the
// mappings made from it, which outlive the handle as on Windows.
class OpenDescriptor {
public:
    explicit OpenDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~OpenDescriptor();
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;

    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

struct FileObject : KernelObject {
    FileObject(int descriptor, std::string hostPath, dev_t device, ino_t inode, DWORD access,
               DWORD share);
    ~FileObject() override;

    std::shared_ptr<const OpenDescriptor> opened;
    int descriptor;  // opened's, for the calls on the file
    std::string hostPath;
    dev_t device;
    ino_t inode;
    DWORD access;  // GENERIC_READ, GENERIC_WRITE, DELETE
    DWORD share;   // FILE_SHARE_*
};

// Whether a file may be opened with `access` and `share` while this process's open handles and
// the files that the machine's processes hold open stay as they are.
bool SharingAllows(dev_t device, ino_t inode, DWORD access, DWORD share);

}  // namespace win32
