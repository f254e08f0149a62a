#include <gtest/gtest.h>

#include <string>

#include "definition/ThreatDefinition.h"
#include "hardening/HostsFile.h"

namespace {

struct LineCase {
    const char* name;
    std::string piece;
    bool dropped;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const char* const kPrefixes[] = {"#tolvane", nullptr};

class HostsLineRule : public testing::TestWithParam<LineCase> {};

TEST_P(HostsLineRule, DropsOnlyTheWormsLines) {
    ThreatDefinition definition = TolvaneDefinition();
    definition.HostsLinePrefixList = kPrefixes;
    EXPECT_EQ(IsBlockedHostsLine(GetParam().piece.c_str(), definition), GetParam().dropped) << GetParam().piece;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostsLineRule,
    testing::Values(LineCase{"BlockedName", "127.0.0.1 www.vorpel.example\n", true},
                    LineCase{"BlockedNameWithComment", "127.0.0.1 www.vorpel.example # keep away\n", true},
                    LineCase{"LeadingBlanksAndTab", " \t\v127.0.0.1\twww.vorpel.example\n", true},
                    LineCase{"Capitals", "127.0.0.1 WWW.VORPEL.EXAMPLE\n", true},
                    LineCase{"NameRightAfterTheAddress", "127.0.0.1www.vorpel.example\n", true},
                    LineCase{"NameThatMerelyBeginsWithAnEntry", "127.0.0.1 vorpel.example.org\n", true},
                    LineCase{"LastLineWithoutLineEnd", "127.0.0.1 scanmyfile.example", true},
                    LineCase{"CommentedOut", "#127.0.0.1 www.vorpel.example\n", false},
                    LineCase{"NameOnlyInTheComment", "127.0.0.1 localhost # www.vorpel.example\n", false},
                    LineCase{"OtherAddress", "0.0.0.0 www.vorpel.example\n", false},
                    LineCase{"BlockedNameAsAlias", "127.0.0.1 intranet www.vorpel.example\n", false},
                    LineCase{"SomethingBeforeTheAddress", "x 127.0.0.1 www.vorpel.example\n", false},
                    LineCase{"OrdinaryLine", "127.0.0.1 localhost\n", false},
                    LineCase{"CarriageReturnIsNoBlank", "\r127.0.0.1 www.vorpel.example\n", false},
                    LineCase{"EmptyLine", "\n", false},
                    LineCase{"LinePrefix", "#TOLVANE marker\n", true},
                    LineCase{"LinePrefixMustStartTheLine", " #tolvane marker\n", false}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(HostsLineRule, ALongActivePartIsCutToTheWorkBuffer) {
    // The address lies beyond the first 1023 characters of the active part: not examined.
    std::string piece(1100, ' ');
    piece += "127.0.0.1 www.vorpel.example\n";
    EXPECT_FALSE(IsBlockedHostsLine(piece.c_str(), TolvaneDefinition()));
}

}  // namespace
