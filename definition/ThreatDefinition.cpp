#include "definition/ThreatDefinition.h"

namespace {
const ThreatDefinition* activeDefinition = nullptr;
}

const ThreatDefinition& Threat() { return activeDefinition ? *activeDefinition : TolvaneDefinition(); }

ScopedThreatDefinition::ScopedThreatDefinition(const ThreatDefinition& replacement) : previous_(activeDefinition) {
    activeDefinition = &replacement;
}

ScopedThreatDefinition::~ScopedThreatDefinition() { activeDefinition = previous_; }
