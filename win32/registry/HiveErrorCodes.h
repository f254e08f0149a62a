// The one place where failures of hive files become Win32 error codes.
#pragma once

#include "hive/HiveError.h"
#include "win32/types.h"

namespace win32 {

LONG Win32ErrorOf(const hive::HiveError& error);

}  // namespace win32
