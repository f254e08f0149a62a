// Texts from the program's own version resource.
#pragma once

#include <string>

// Product name and version joined by a blank; empty when the program has no version resource.
std::string GetProductCaption();
// The LegalCopyright string; empty when there is none.
std::string GetVersionLegalText();
