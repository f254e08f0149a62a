// Turns the text description of a Windows computer into a machine image.
//
// A description is a folder:
//   machine.json    the image's machine.json; a process's memory region may say
//                   {"address": N, "processSignature": K} to hold the bytes of the threat
//                   definition's process signature K, written out in plain form
//   registry/*.reg  regedit exports, applied in name order: keys under HKEY_LOCAL_MACHINE,
//                   HKEY_USERS\.DEFAULT, HKEY_USERS\<SID> (a profile listed in ProfileList) and
//                   HKEY_CURRENT_USER (the machine's current user)
//   files.txt       the files and folders to create (see FileList.h)
// plus whatever files files.txt copies in. machine.json may say "basedOn": "FOLDER", another
// description (relative to this one) that is built first: its machine.json is overridden key by
// key, and its registry and files come before this description's.
#pragma once

#include <filesystem>

// Builds the image in `output`, which must not exist or be empty. Throws std::runtime_error
// naming the description file and what is wrong.
void BuildMachineImage(const std::filesystem::path& description, const std::filesystem::path& output);
