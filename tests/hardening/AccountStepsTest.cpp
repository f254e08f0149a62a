// Removing listed members from local groups and disabling listed accounts, judged by the log, the
// counters and the accounts that machine.json holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RemovalState.h"
#include "definition/ThreatDefinition.h"
#include "files/FileScanMachine.h"
#include "hardening/Accounts.h"

namespace {

using nlohmann::json;

const std::u16string kLongName(300, u'q');

// The worm's account in Administrators and Users, a disabled leftover and a protected account.
json AccountsMachine() {
    return {{"computerName", "DESK7"},
            {"users",
             {{{"name", "Administrator"}},
              {{"name", "tolvsys"}, {"comment", "helper"}},
              {{"name", "tolvold"}, {"disabled", true}},
              {{"name", "guarded"}, {"setInfoDenied", true}},
              {{"name", std::string(300, 'q')}}}},
            {"groups",
             {{{"name", "Administrators"}, {"members", {"Administrator", "DESK7\\tolvsys"}}},
              {{"name", "Users"}, {"members", {"tolvsys"}}},
              {{"name", "Backup Operators"}, {"members", {"tolvsys"}}, {"deleteMembersDenied", true}}}}};
}

json Described(const test::TestMachine& machine) {
    return json::parse(test::ReadFileText(machine.Image() / "machine.json"));
}

json Group(const json& description, const std::string& name) {
    for (const json& group : description["groups"])
        if (group["name"] == name) return group["members"];
    return nullptr;
}

bool Disabled(const json& description, const std::string& name) {
    for (const json& user : description["users"])
        if (user["name"] == name) return user.value("disabled", false);
    return false;
}

struct MemberCase {
    const char* name;
    const char16_t* member;
    const char16_t* group;
    std::vector<std::string> lines;
    json membersAfter;  // of `group`, as machine.json holds them
};

void PrintTo(const MemberCase& c, std::ostream* out) { *out << c.name; }

class GroupMembers : public testing::TestWithParam<MemberCase> {};

TEST_P(GroupMembers, OnlyWhatTheSystemAcceptsIsLoggedAndCounted) {
    const MemberCase& c = GetParam();
    const GroupMemberRow rows[] = {{c.group, c.member}, {nullptr, nullptr}};
    ThreatDefinition definition = TolvaneDefinition();
    definition.GroupMemberTable = rows;
    ScopedThreatDefinition scoped(definition);
    test::TestMachine machine;
    machine.Description().update(AccountsMachine());
    test::StartFileScan(machine);

    EXPECT_EQ(RemoveListedGroupMembers(), 1);

    EXPECT_EQ(test::ScanLogLines(machine), c.lines);
    EXPECT_EQ(RemovalCounters.RemovedGroupMembers, c.lines.empty() ? 0 : 1);
    const std::u16string group(c.group);
    EXPECT_EQ(Group(Described(machine), std::string(group.begin(), group.end())), c.membersAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GroupMembers,
    testing::Values(
        MemberCase{"AMemberNamedWithTheComputerIsRemoved", u"DESK7\\tolvsys", u"Administrators",
                   {"The member \"DESK7\\tolvsys\" was removed from the local group \"Administrators\".", ""},
                   {"Administrator"}},
        MemberCase{"ALocalMemberIsFoundWithoutItsDomain", u"TOLVSYS", u"Users",
                   {"The member \"TOLVSYS\" was removed from the local group \"Users\".", ""},
                   json::array()},
        MemberCase{"AMemberOfAnotherGroupStays", u"tolvold", u"Administrators", {}, {"Administrator", "DESK7\\tolvsys"}},
        MemberCase{"AMemberOfAnotherDomainIsNotTheLocalOne", u"WORKGRP\\tolvsys", u"Users", {}, {"tolvsys"}},
        MemberCase{"AGroupThatDoesNotExistChangesNothing", u"tolvsys", u"Power Users", {}, nullptr},
        MemberCase{"ARefusalPassesSilently", u"tolvsys", u"Backup Operators", {}, {"tolvsys"}}));

TEST(GroupMembers, EveryRowIsTriedInOrder) {
    const GroupMemberRow rows[] = {{u"Power Users", u"tolvsys"},
                                   {u"Users", u"tolvsys"},
                                   {u"Administrators", u"tolvsys"},
                                   {nullptr, nullptr}};
    ThreatDefinition definition = TolvaneDefinition();
    definition.GroupMemberTable = rows;
    ScopedThreatDefinition scoped(definition);
    test::TestMachine machine;
    machine.Description().update(AccountsMachine());
    test::StartFileScan(machine);

    RemoveListedGroupMembers();

    EXPECT_EQ(test::ScanLogLines(machine),
              (std::vector<std::string>{"The member \"tolvsys\" was removed from the local group \"Users\".", "",
                                        "The member \"tolvsys\" was removed from the local group \"Administrators\".",
                                        ""}));
    EXPECT_EQ(RemovalCounters.RemovedGroupMembers, 2);
    std::vector<std::string> journal;
    for (const json& event : machine.Journal())
        if (event["event"] == "NetLocalGroupDelMembers") journal.push_back(event["group"].get<std::string>());
    EXPECT_EQ(journal, (std::vector<std::string>{"Users", "Administrators"}));
}

struct AccountCase {
    const char* name;
    const char16_t* account;
    std::string line;  // empty: none
    std::string user;  // as machine.json names it
    bool disabledAfter;
};

void PrintTo(const AccountCase& c, std::ostream* out) { *out << c.name; }

class Accounts : public testing::TestWithParam<AccountCase> {};

TEST_P(Accounts, DisablingKeepsTheAccountAndItsOtherFields) {
    const AccountCase& c = GetParam();
    const WCHAR* const table[] = {c.account, nullptr};
    ThreatDefinition definition = TolvaneDefinition();
    definition.AccountTable = table;
    ScopedThreatDefinition scoped(definition);
    test::TestMachine machine;
    machine.Description().update(AccountsMachine());
    test::StartFileScan(machine);

    EXPECT_EQ(DisableListedAccounts(), 1);

    std::vector<std::string> expected;
    if (!c.line.empty()) expected = {c.line, ""};
    EXPECT_EQ(test::ScanLogLines(machine), expected);
    EXPECT_EQ(RemovalCounters.DisabledAccounts, c.line.empty() ? 0 : 1);
    const json after = Described(machine);
    EXPECT_EQ(Disabled(after, c.user), c.disabledAfter);
    EXPECT_EQ(after["users"].size(), 5u);
    EXPECT_EQ(after["users"][1]["comment"], "helper");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Accounts,
    testing::Values(
        AccountCase{"AnEnabledAccountIsDisabled", u"TolvSys", "The account \"TolvSys\" has been disabled.", "tolvsys",
                    true},
        AccountCase{"ADisabledAccountIsLoggedAndCountedAgain", u"tolvold", "The account \"tolvold\" has been disabled.",
                    "tolvold", true},
        AccountCase{"AnUnknownAccountPassesSilently", u"nobody", "", "tolvsys", false},
        AccountCase{"ARefusalPassesSilently", u"guarded", "", "guarded", false},
        AccountCase{"ALongNameIsCutInTheLog", kLongName.c_str(),
                    "The account \"" + std::string(260, 'q') + "\" has been disabled.", std::string(300, 'q'), true}));

TEST(Accounts, EmptyTablesChangeNothing) {
    test::TestMachine machine;
    machine.Description().update(AccountsMachine());
    test::StartFileScan(machine);
    const std::string before = test::ReadFileText(machine.Image() / "machine.json");

    RemoveListedGroupMembers();
    DisableListedAccounts();

    EXPECT_TRUE(test::ScanLogLines(machine).empty());
    EXPECT_EQ(RemovalCounters.RemovedGroupMembers, 0);
    EXPECT_EQ(RemovalCounters.DisabledAccounts, 0);
    EXPECT_EQ(test::ReadFileText(machine.Image() / "machine.json"), before);
}

}  // namespace
