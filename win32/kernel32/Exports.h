// What the modules of the layer export by name, for GetProcAddress. A file that implements a
// Windows function registers it next to its definition:
//
//     BOOL WINAPI DeleteFileA(LPCSTR fileName) { ... }
//     WIN32_EXPORT("KERNEL32.DLL", DeleteFileA);
//
// The layer is linked whole, so every registration is present in the program.
#pragma once

#include <string_view>

#include "win32/types.h"

namespace win32 {

using ExportedAddress = void (*)();

class ExportRegistration {
public:
    ExportRegistration(const char* module, const char* name, ExportedAddress address);
};

// The address a module exports under `name`, or null. Module names are compared without regard
// to case, with or without ".DLL".
ExportedAddress FindExport(std::string_view module, std::string_view name);

}  // namespace win32

#define WIN32_EXPORT_JOIN(a, b) a##b
#define WIN32_EXPORT_NAME(line) WIN32_EXPORT_JOIN(win32ExportRegistration, line)
#define WIN32_EXPORT(module, function)                                                     \
    static const ::win32::ExportRegistration WIN32_EXPORT_NAME(__LINE__)(module, #function, \
                                                                         reinterpret_cast<::win32::ExportedAddress>(&function))

// For a function that a module exports under a name the layer already gives another module's
// function with other arguments (svrapi's share functions beside netapi32's).
#define WIN32_EXPORT_AS(module, name, function)                                          \
    static const ::win32::ExportRegistration WIN32_EXPORT_NAME(__LINE__)(module, name, \
                                                                         reinterpret_cast<::win32::ExportedAddress>(&function))
