// The shipped threat's signature tables.
#pragma once

#include "definition/ThreatDefinition.h"

extern const ProcessSignatureTable kTolvaneProcessSignatures;
extern const FileSignatureTable kTolvaneFileSignatures;
