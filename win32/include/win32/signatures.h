// Types that the late-bound system functions take or return and whose members nothing here reads
// yet: they are declared with Windows' own tags, and their members come with the functions of the
// layer that fill them.
#pragma once

#include "win32/types.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;
typedef struct _SERVICE_STATUS SERVICE_STATUS, *LPSERVICE_STATUS;
typedef struct _ENUM_SERVICE_STATUSA ENUM_SERVICE_STATUSA, *LPENUM_SERVICE_STATUSA;
typedef struct _ENUM_SERVICE_STATUSW ENUM_SERVICE_STATUSW, *LPENUM_SERVICE_STATUSW;

typedef struct _OSVERSIONINFOW OSVERSIONINFOW, *LPOSVERSIONINFOW;
typedef struct _LDT_ENTRY LDT_ENTRY, *LPLDT_ENTRY;

typedef struct tagHEAPLIST32 HEAPLIST32, *LPHEAPLIST32;
typedef struct tagHEAPENTRY32 HEAPENTRY32, *LPHEAPENTRY32;
