// Reads of memory that may fault, as reads under an exception handler are on Windows: a fault at
// an address the read's guard covers ends the read instead of the process. A fault anywhere else
// takes the course it would have taken without the guard.
#pragma once

#include "win32/types.h"

namespace win32 {

// Runs `read(context)`; FALSE when it faulted (SIGSEGV or SIGBUS) at an address for which
// `covers(address, context)` holds, otherwise what `read` returned.
BOOL ReadUnderGuard(BOOL (*read)(void* context), void* context, bool (*covers)(const void* address, void* context));

}  // namespace win32
