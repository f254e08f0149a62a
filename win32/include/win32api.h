// The one header through which engine code reaches the operating system when it runs against a
// machine image: the same names, types, constants and results as the Windows API, implemented by
// this layer. The Windows build includes the gateway of the same name in os/windows instead.
#pragma once

#include "win32/types.h"
#include "win32/crt.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/allocation.h"
#include "win32/heap.h"
#include "win32/process.h"
#include "win32/toolhelp.h"
#include "win32/ntdll.h"
#include "win32/security.h"
#include "win32/signatures.h"
#include "win32/services.h"
#include "win32/toolhelp.h"
#include "win32/startprobes.h"
#include "win32/registry.h"
#include "win32/acl.h"
#include "win32/netapi.h"
#include "win32/shell32.h"
#include "win32/user32.h"
#include "win32/version.h"

// Wide (UTF-16) string literal: engine code writes WSTR("text") instead of L"text".
#define WSTR(text) u"" text
