// Conversions between FARPROC, the untyped address GetProcAddress returns, and the typed function
// pointers it stands for. They pass through void (*)(), the one function type every function
// pointer converts to and from without a warning.
#pragma once

#include "win32api.h"

template <typename Function>
FARPROC ProcedureAddress(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

template <typename Pointer>
Pointer ProcedureAs(FARPROC address) {
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(address));
}
