// DOS file attributes of files in the image, kept where Samba keeps them for Windows files: the
// user.DOSATTRIB extended attribute, as the text "0x" and the attributes in hexadecimal.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "machine/HostLocation.h"
#include "win32/types.h"

namespace win32 {

// The attributes as GetFileAttributes reports them (FILE_ATTRIBUTE_DIRECTORY from the file
// system, FILE_ATTRIBUTE_NORMAL when no other is set); nothing when the path does not exist.
// A symbolic link is an entry of its own, a reparse point, and is not followed.
std::optional<DWORD> ReadDosAttributes(const std::filesystem::path& path);
// The same for an entry whose lstat information the caller already has.
DWORD DosAttributesOf(const std::filesystem::path& path, const struct stat& info);
// The same for the entry `name` of the open folder `folder`.
DWORD DosAttributesAt(int folder, const std::string& name, const struct stat& info);
// Stores the settable attributes (read-only, hidden, system, archive); false on failure.
bool WriteDosAttributes(const std::filesystem::path& path, DWORD attributes);
// The same for an entry of the machine's image, as a change of its folder (NoteFolderChanged).
bool WriteEntryAttributes(const HostLocation& location, DWORD attributes);

}  // namespace win32
