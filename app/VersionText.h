// Texts from the program's own version resource.
#pragma once

#include <string>

// Product name and version joined by a blank, from the program's version resource, or those it
// was built with when the resource cannot be read.
std::string GetProductCaption();
// The LegalCopyright string, or the one the program was built with when there is none.
std::string GetVersionLegalText();
