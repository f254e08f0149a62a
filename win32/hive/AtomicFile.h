// Replacing a file so that a crash leaves either the old or the new version, never a torn one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace win32::hive {

// Lets `write` fill a new file beside `target`, flushes it to disk and renames it over `target`.
// The new file keeps the permissions of the file it replaces, and what an NTFS driver keeps of it
// (WindowsMetadata.h). On failure the temporary file is
// removed, `target` is left as it was and a HiveError naming `target` is thrown; `write` reports
// its own failures by throwing.
void ReplaceFileAtomically(const std::filesystem::path& target,
                           const std::function<void(const std::filesystem::path& temporary)>& write);

// What a file put in place of another takes from it.
enum class Inheritance {
    // The permissions of the old one and what an NTFS driver keeps of it: a file of the drive.
    KeepsTheOld,
    // Nothing: the ordinary permissions of a new file (0644 under the umask), for a file of the
    // program's own on the host, where the old one may be anyone's, setuid bits and all.
    NewFile,
};

// Puts a new, empty file in place of the entry `name` of the open folder `folder` and returns it
// open with `accessFlags` (O_WRONLY or O_RDWR; O_CLOEXEC is added). The file it replaces is
// never written, so a hard link that names it elsewhere keeps its content; the new file takes
// from the old one what `inheritance` says. Returns -1 with errno set when the new file cannot be
// made or put in place; the old file is then left as it was.
int ReplaceWithEmptyFile(int folder, const std::string& name, int accessFlags,
                         Inheritance inheritance = Inheritance::KeepsTheOld);

}  // namespace win32::hive
