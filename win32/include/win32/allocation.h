// kernel32: the global and local heap functions.
#pragma once

#include "win32/types.h"

using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;

#define GMEM_FIXED 0x0000U
#define GMEM_MOVEABLE 0x0002U
#define GMEM_ZEROINIT 0x0040U
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000U
#define LMEM_MOVEABLE 0x0002U
#define LMEM_ZEROINIT 0x0040U
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

// Fixed blocks only: the handle is the block's address. Each returns null on failure.
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success, the handle otherwise.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL memory);
