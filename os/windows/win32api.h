// The one header through which engine code reaches Windows: it pins the API level to what the
// program needs (functions of newer systems are bound at run time) and includes the system
// headers. The build for machine images includes the gateway of the same name in win32/include.
#pragma once

#ifndef WINVER
#define WINVER 0x0501
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0501
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>

// The C library's file access of the engine: on Windows, the C library itself.
inline std::FILE* OpenMachineFile(const char* path, const char* mode) { return std::fopen(path, mode); }

// Runs `read(context)`, which reads mapped views, and returns its result; a fault while it reads
// (an in-page error) ends it with FALSE.
BOOL GuardedViewRead(BOOL (*read)(void* context), void* context);

// Wide (UTF-16) string literal: engine code writes WSTR("text") instead of L"text".
#define WSTR(text) L"" text
