// What the running program brings to the machine: its command line and its file name.
#pragma once

#include <string>

namespace win32 {

std::string& CommandLineText();
// The program's own file, as GetModuleFileNameA reports it: the host path of the executable.
std::string ModuleFileName();

}  // namespace win32
