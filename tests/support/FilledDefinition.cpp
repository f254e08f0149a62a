#include "support/FilledDefinition.h"

#include <cstdint>
#include <cstring>

#include "definition/PatternSubstitution.h"

namespace test {
namespace {

// Patterns are stored through the substitution, as every pattern of a definition is.
template <std::size_t Size>
struct StoredPattern {
    std::uint8_t bytes[Size - 1];
};

template <std::size_t Size>
constexpr StoredPattern<Size> Store(const char (&plain)[Size]) {
    StoredPattern<Size> stored{};
    for (std::size_t i = 0; i + 1 < Size; ++i) stored.bytes[i] = ScrambleByte(static_cast<std::uint8_t>(plain[i]));
    return stored;
}

constexpr auto kStoredStart = Store(kPlantedStart);
constexpr auto kStoredEnd = Store(kPlantedEnd);

const DirectoryRow kAfterScan[] = {{"%Windows%\\tolvcache", 0}, {nullptr, 1}};
const DirectoryRow kPostScan[] = {{"%System%\\tolvspool", 1}, {nullptr, 1}};
const DirectoryRow kAroundFoundFiles[] = {{"C:\\Program Files\\Tolvane", 0}, {nullptr, 1}};
const char* const kComRoots[] = {kApprovedKey, kHelperObjectsKey, kUserPluginKey, nullptr};
const RepairRecord kRepairs[] = {
    {kRepairedSuffix, kStoredStart.bytes, sizeof kStoredStart.bytes, kStoredEnd.bytes, sizeof kStoredEnd.bytes,
     nullptr, 0},
    {nullptr, nullptr, 0, nullptr, 0, nullptr, 0},
};
const GroupMemberRow kMembers[] = {{u"Administrators", kWormAdministrator}, {u"Users", kWormAccount}, {nullptr, nullptr}};
const WCHAR* const kAccounts[] = {kWormAccount, nullptr};

}  // namespace

ThreatDefinition FilledDefinition() {
    ThreatDefinition definition = TolvaneDefinition();
    definition.UnregisterComServers = 1;
    definition.DirectoryTables[0] = kAfterScan;
    definition.DirectoryTables[1] = kPostScan;
    definition.DirectoryTables[2] = kAroundFoundFiles;
    definition.ComRegistrationRoots = kComRoots;
    definition.RepairTable = kRepairs;
    definition.GroupMemberTable = kMembers;
    definition.AccountTable = kAccounts;
    definition.FixSharesDefault = 1;
    definition.DelAdminAllowed = 1;
    return definition;
}

std::string PlantedPiece(const std::string& payload) {
    return std::string(kPlantedStart) + payload + kPlantedEnd;
}

}  // namespace test
