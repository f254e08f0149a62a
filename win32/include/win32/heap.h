// kernel32: the process heap.
#pragma once

#include "win32/types.h"

#define HEAP_ZERO_MEMORY 0x00000008UL

HANDLE WINAPI GetProcessHeap();
// Null when the block cannot be had.
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
