// Renames and deletions that Windows of the NT family performs at its next start: pairs of
// strings in the REG_MULTI_SZ value PendingFileRenameOperations of the Session Manager key,
// "\??\" and the full source path, then "\??\" and the target path or an empty string for a
// deletion (a target that may be replaced starts with "!").
#pragma once

#include <string>

#include "win32/types.h"

namespace win32 {

// Appends one pair; the result is the registry's error code.
LONG AppendPendingRename(const std::u16string& source, const std::u16string& target);

// The form a path takes in the list: "\??\" and the full path ("\\?\" paths as they are).
std::u16string PendingRenamePath(const std::string& utf8Path);

}  // namespace win32
