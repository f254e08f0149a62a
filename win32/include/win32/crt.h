// The C library's file access of the engine, for the paths of the machine. On Windows the engine
// calls the C library itself; here a machine path is opened where it lies in the image.
#pragma once

#include <cstdio>

// fopen of a Windows path of the machine; null when the path lies outside it or cannot be opened.
std::FILE* OpenMachineFile(const char* path, const char* mode);
