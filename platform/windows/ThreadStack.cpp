// The calling thread's information block is at FS:0 on 32-bit Windows and GS:0 on 64-bit
// Windows; its StackBase is the block's second pointer-sized field.
#include "win32api.h"

ULONG_PTR CurrentThreadStackBase() {
    ULONG_PTR stackBase;
#if defined(__x86_64__)
    __asm__("movq %%gs:8, %0" : "=r"(stackBase));
#else
    __asm__("movl %%fs:4, %0" : "=r"(stackBase));
#endif
    return stackBase;
}
