// Paths of the threat definition turned into paths of the machine at hand.
#pragma once

#include <string>

#include "win32api.h"

// The definition's path with its macros expanded (ExpandPathMacros, asked for the length first);
// false when a macro has no value.
bool ExpandDefinitionPath(const char* source, std::string& expanded);

// ANSI text in the platform's character type: as it is, or widened from the ANSI code page.
// False when it cannot be widened.
bool ToPlatformText(const std::string& text, std::string& converted);
bool ToPlatformText(const std::string& text, std::basic_string<WCHAR>& converted);
