// An open file of the image behind a HANDLE, and the sharing rules between open files.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "kernel32/Handles.h"
#include "machine/HostDescriptor.h"

namespace win32 {

struct FileObject : KernelObject {
    FileObject(int descriptor, std::string hostPath, dev_t device, ino_t inode, DWORD access,
               DWORD share);
    ~FileObject() override;

    // Closed with the last of the file's handle and the mappings made from it, which outlive the
    // handle as on Windows.
    std::shared_ptr<const HostDescriptor> opened;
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
