// An open file of the image behind a HANDLE, and the sharing rules between open files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kernel32/Handles.h"
#include "machine/HostDescriptor.h"
#include "machine/HostLocation.h"

namespace win32 {

struct FileObject final : KernelObject {
    FileObject(int descriptor, std::string hostPath, dev_t device, ino_t inode, DWORD access,
               DWORD share);
    ~FileObject() override;

    // Closed with the last of the file's handle and the mappings made from it, which outlive the
    // handle as on Windows.
    std::shared_ptr<const HostDescriptor> opened;
    int descriptor;  // opened's, for the calls on the file
    std::string hostPath;  // of a handle that writes, whose writes take room on the file's drive
    // The folder that holds the file, for a handle that writes: the listings of the folder made
    // ahead of a walk no longer tell the truth after a write.
    std::shared_ptr<const HostDescriptor> folder;
    dev_t device;
    ino_t inode;
    DWORD access;  // GENERIC_READ, GENERIC_WRITE, DELETE
    DWORD share;   // FILE_SHARE_*
    // Known for a handle that only reads and lets no one write: while it is open, no handle of
    // the machine can change the file, so the size it had when opened stays true.
    std::optional<std::uint64_t> steadySize;
};

// The file object of a handle opened for writing; null, with the last error set, for any other.
FileObject* WritableFileOf(HANDLE file);

// The size of the open file, or nothing when the host cannot tell.
std::optional<std::uint64_t> FileSize(const FileObject& file);

// Whether a file may be opened with `access` and `share` while this process's open handles, the
// files that the machine's processes hold open and the files of loaded hives stay as they are.
bool SharingAllows(dev_t device, ino_t inode, DWORD access, DWORD share);

// A file deleted while handles of this process hold it (they let others delete it) stays where it
// is, delete-pending, until the last of them closes: it is still listed, and every open of it
// meanwhile is refused with ERROR_ACCESS_DENIED. False when no handle holds the file: the caller
// removes it at once.
bool DeleteWhenClosed(const HostLocation& location);
bool IsDeletePending(dev_t device, ino_t inode);

}  // namespace win32
