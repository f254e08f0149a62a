// Texts of the quarantine: a path as its manifest keeps it and back, and a failure for a person.
#pragma once

#include <string>

#include "win32api.h"

// The path without the long-path prefix: UTF-8 from a wide path, the ANSI bytes as they are.
std::string ManifestPathOf(const char* path);
std::string ManifestPathOf(const WCHAR* path);

// The walker's form of a manifest path: prefixed UTF-16 on the NT family, ANSI on 9x. Empty when
// it cannot be converted.
std::basic_string<WCHAR> WidePathOf(const std::string& manifestPath);

// "<what> (error 112: the disk is full)", with a plain word for the errors a person can act on.
std::string ErrorText(const char* what, DWORD error);
