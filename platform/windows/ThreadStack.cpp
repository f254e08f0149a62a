#include "win32api.h"

ULONG_PTR CurrentThreadStackBase() {
    return reinterpret_cast<ULONG_PTR>(reinterpret_cast<NT_TIB*>(NtCurrentTeb())->StackBase);
}
