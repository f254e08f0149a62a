// Where a Windows path lies in the image, as an entry of an open folder. Calls on the entry go
// through the folder's descriptor (the *at system calls), so they work at any depth, also where
// the host path would be longer than the host allows, and no symbolic link is followed on the way.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "machine/HostDescriptor.h"

namespace win32 {

struct HostLocation {
    std::shared_ptr<const HostDescriptor> folder;  // the folder that holds the entry
    std::string name;                              // as it is spelt on the host; "." for a drive's root
    bool exists = false;                           // a symbolic link exists too (it is never followed)
    struct stat info {};                           // the entry's own status when it exists
    // The folder as a host path, shared by the entries located in it: most calls never need the
    // entry's own, which is made when asked for.
    std::shared_ptr<const std::string> hostFolder;
    size_t folderDepth = 0;  // folders between the drive's root and the entry
    // A place of the run's own on the host (its log, report, quarantine), not one of the drive's:
    // nothing there is replaced but a regular file, and what the run makes there is its own.
    bool onHost = false;

    int Folder() const { return folder->Descriptor(); }
    // The same place as a host path.
    std::string HostPath() const;
    // A host path of the entry that stays short at any depth (through /proc/self/fd), for the
    // calls that have no *at form, such as the extended-attribute calls.
    std::string ShortHostPath() const;
};

}  // namespace win32
