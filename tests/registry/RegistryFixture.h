// Test machines for the registry repair: Windows XP with a profile list, the run's log open, and
// a threat definition whose registry tables the test chooses.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "definition/ThreatDefinition.h"
#include "support/TestMachine.h"

namespace regtest {

constexpr char kAlice[] = "S-1-5-21-1004336348-1177238915-682003330-1003";
constexpr char kBob[] = "S-1-5-21-1004336348-1177238915-682003330-1004";
constexpr char kCarol[] = "S-1-5-21-1004336348-1177238915-682003330-1005";
constexpr char kSystem[] = "S-1-5-18";

// .reg text of a REG_EXPAND_SZ value's data ("hex(2):..."), as regedit exports it.
std::string ExpandSzData(const std::string& text);

// Alice is logged on; Bob's and Carol's profiles lie on the disk; the local system account has a
// profile too. Alice's and Carol's profile paths are stored with a variable, Bob's as a plain path.
std::string ProfileListReg();

// The shipped definition with every registry table empty.
ThreatDefinition DefinitionWithoutRegistryRows();

// Opens the machine as the run has it when it reaches the registry group: the platform
// identified, the run's functions bound, the log open.
void OpenForRegistryGroup(test::TestMachine& machine);
// Closes the log and returns its lines after the header.
std::vector<std::string> CloseLogLines(const test::TestMachine& machine);

class RegistryFix : public ::testing::Test {
protected:
    RegistryFix();

    // Builds and opens the machine, identifies the platform, binds the run's functions and opens
    // the log, as the run has done when it reaches the registry group. The definition is put in
    // place.
    void Open();
    // The log's lines after its header; the log is closed.
    std::vector<std::string> LogLines();
    // Events of the machine's journal with this name.
    std::vector<nlohmann::json> Events(const std::string& name) const;

    test::TestMachine machine_;
    ThreatDefinition definition_;

private:
    std::unique_ptr<ScopedThreatDefinition> scoped_;
};

// The data of a value as the registry functions of the layer give it; "<no key>" or "<no value>"
// when it is missing. Strings come as text, REG_DWORD values as their number in decimal.
std::string ValueOf(HKEY root, const std::string& subKey, const char* name);
bool KeyExists(HKEY root, const std::string& subKey);

}  // namespace regtest
