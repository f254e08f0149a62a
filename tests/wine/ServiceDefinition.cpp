// Linked into a test build of Mendrix.exe for the Wine service test: the shipped definition with
// a service record that stops and deletes the test's own service, put in place before the program
// starts.
#include "definition/ThreatDefinition.h"

namespace {

const ServiceRecord kTestServices[] = {{3, 1, "MendrixTestSvc", 0, nullptr}, {0, 0, nullptr, 0, nullptr}};

const ThreatDefinition& ServiceTestDefinition() {
    static const ThreatDefinition definition = [] {
        ThreatDefinition withService = TolvaneDefinition();
        withService.ServiceTable = kTestServices;
        return withService;
    }();
    return definition;
}

const ScopedThreatDefinition kInPlace(ServiceTestDefinition());

}  // namespace
