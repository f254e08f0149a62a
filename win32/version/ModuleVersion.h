// The version resource of the running program, which the program hands to the layer at start.
#pragma once

#include "win32/image.h"

namespace win32 {

const ModuleVersionResource* CurrentModuleVersion();

}  // namespace win32
