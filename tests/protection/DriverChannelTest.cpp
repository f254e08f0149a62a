// The driver channel as the driver sees it: the request's bytes, the replies it may give, and the
// arguments the channel refuses before it ever reaches the driver.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>

#include "protection/ChannelRequest.h"
#include "protection/DriverChannel.h"
#include "protection/ProductMachine.h"
#include "protection/ResidentProtection.h"

namespace {

using nlohmann::json;

std::vector<json> DriverRequests(const test::TestMachine& machine) {
    std::vector<json> requests;
    for (const json& event : machine.Journal())
        if (event["event"] == "DeviceIoControl") requests.push_back(event);
    return requests;
}

TEST(ChannelRequestBytes, APauseWithoutDataCarriesTheMarkersTheCommandAndZeroAddresses) {
    test::TestMachine machine;
    test::AddProductDriver(machine);
    machine.Open();
    PauseResidentProtection();

    const auto requests = DriverRequests(machine);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["controlCode"], 0x222A87u);
    EXPECT_EQ(requests[0]["outputSize"], 4u);
    EXPECT_EQ(requests[0]["input"],
              "52533e3e" "f32a2200" "00000000" "00000000" "00000000" "00000000" "00000000" "52533c3c");
}

// Buffers below 4 GB, which the frame's 32-bit fields can carry in this 64-bit build too.
class LowPage {
public:
    LowPage() {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        bytes_ = page == MAP_FAILED ? nullptr : static_cast<unsigned char*>(page);
    }
    ~LowPage() {
        if (bytes_ != nullptr) ::munmap(bytes_, 4096);
    }
    unsigned char* Bytes() const { return bytes_; }

private:
    unsigned char* bytes_;
};

uint32_t Low(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

TEST(ChannelRequestBytes, DataTravelsAsTheCallersAddressesAndLengths) {
    LowPage page;
    ASSERT_NE(page.Bytes(), nullptr);
    test::TestMachine machine;
    test::AddProductDriver(machine);
    machine.Open();
    DriverChannel channel;
    ASSERT_TRUE(channel.Open("VORPEL"));
    unsigned char* input = page.Bytes();
    unsigned char* output = page.Bytes() + 64;
    auto* returned = reinterpret_cast<DWORD*>(page.Bytes() + 256);
    EXPECT_TRUE(channel.SendCommand(ChannelCommandCode, 0x222B00, input, 12, output, 48, returned));

    const auto requests = DriverRequests(machine);
    ASSERT_EQ(requests.size(), 1u);
    const std::string bytes = requests[0]["input"];
    ASSERT_EQ(bytes.size(), 64u);
    const uint32_t expected[] = {kChannelStartMarker, 0x222B00, Low(input), 12, Low(output), 48, Low(returned),
                                 kChannelEndMarker};
    for (size_t field = 0; field < 8; ++field) EXPECT_EQ(test::RequestField(bytes, field * 4), expected[field]) << field;
}

TEST(ChannelRequestBytes, AnAddressTheFrameCannotCarryIsRefusedBeforeTheDriver) {
    if (sizeof(void*) == 4) GTEST_SKIP() << "every address fits the frame";
    test::TestMachine machine;
    test::AddProductDriver(machine);
    machine.Open();
    DriverChannel channel;
    ASSERT_TRUE(channel.Open("VORPEL"));
    static unsigned char high[16];
    ASSERT_FALSE(FitsChannelRequest(high)) << "this program's data lies below 4 GB";
    EXPECT_FALSE(channel.SendCommand(ChannelCommandCode, 0x222B00, high, sizeof high, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), kChannelInvalidArgument);
    EXPECT_TRUE(DriverRequests(machine).empty());
}

struct ArgumentCase {
    const char* name;
    const char* device;  // given to Open
    bool hasInput;
    DWORD inputLength;
    bool hasOutput;
    DWORD outputLength;
    bool hasReturned;
    DWORD error;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ChannelArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ChannelArguments, AreRefusedWithoutContactingTheDriver) {
    const ArgumentCase& c = GetParam();
    LowPage page;
    ASSERT_NE(page.Bytes(), nullptr);
    test::TestMachine machine;
    test::AddProductDriver(machine);
    machine.Open();
    DriverChannel channel;
    if (c.device != nullptr) channel.Open(c.device);
    SetLastError(0);
    EXPECT_FALSE(channel.SendCommand(ChannelCommandCode, 0x222AF3, c.hasInput ? page.Bytes() : nullptr,
                                     c.inputLength, c.hasOutput ? page.Bytes() + 64 : nullptr, c.outputLength,
                                     c.hasReturned ? reinterpret_cast<DWORD*>(page.Bytes() + 128) : nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(DriverRequests(machine).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Channel, ChannelArguments,
    testing::Values(ArgumentCase{"InputWithoutLength", "VORPEL", true, 0, false, 0, false, kChannelInvalidArgument},
                    ArgumentCase{"OutputWithoutLength", "VORPEL", false, 0, true, 0, true, kChannelInvalidArgument},
                    ArgumentCase{"OutputWithoutReturnedLength", "VORPEL", false, 0, true, 16, false,
                                 kChannelInvalidArgument},
                    ArgumentCase{"NeverOpened", nullptr, false, 0, false, 0, false, kChannelNoDevicePath},
                    ArgumentCase{"OpenedWithABackslash", "..\\VORPEL", false, 0, false, 0, false,
                                 kChannelNoDevicePath},
                    ArgumentCase{"OpenedWithASlash", "VORPEL/x", false, 0, false, 0, false, kChannelNoDevicePath},
                    ArgumentCase{"OpenedWithAnEmptyName", "", false, 0, false, 0, false, kChannelNoDevicePath}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST(ChannelOpen, RefusesANameWithASeparatorOrNoName) {
    test::TestMachine machine;
    test::AddProductDriver(machine);
    machine.Open();
    for (const char* name : {static_cast<const char*>(nullptr), "", "a\\VORPEL", "VORPEL/"}) {
        DriverChannel channel;
        SetLastError(0);
        EXPECT_FALSE(channel.Open(name)) << (name ? name : "(none)");
        EXPECT_EQ(GetLastError(), kChannelInvalidArgument) << (name ? name : "(none)");
    }
}

TEST(ChannelOpen, AMissingDriverFailsWithTheSystemsOwnError) {
    test::TestMachine machine;
    test::AddProductDriver(machine);
    machine.Open();
    DriverChannel channel;
    EXPECT_FALSE(channel.Open("VORPAL"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

struct ReplyCase {
    const char* name;
    json answer;
    bool succeeds;
    DWORD error;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class DriverReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(DriverReply, DecidesTheResultAndTheLastError) {
    const ReplyCase& c = GetParam();
    for (bool windows98 : {false, true}) {
        test::TestMachine machine;
        if (windows98) test::MakeWindows98(machine);
        test::AddProductDriver(machine, c.answer);
        machine.Open();
        DriverChannel channel;
        ASSERT_TRUE(channel.Open("VORPEL"));
        SetLastError(0);
        EXPECT_EQ(channel.SendCommand(ChannelCommandCode, 0x222AF7, nullptr, 0, nullptr, 0, nullptr), c.succeeds)
            << (windows98 ? "Windows 98" : "Windows XP");
        if (!c.succeeds) EXPECT_EQ(GetLastError(), c.error) << (windows98 ? "Windows 98" : "Windows XP");
        EXPECT_EQ(DriverRequests(machine).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channel, DriverReply,
    testing::Values(ReplyCase{"Success", json::object(), true, 0},
                    ReplyCase{"ErrorStatus", {{"status", 0xF002}}, false, 0xF002},
                    ReplyCase{"EightBytes", {{"replyLength", 8}}, false, kChannelUnsupported},
                    ReplyCase{"TwoBytes", {{"replyLength", 2}}, false, kChannelUnsupported},
                    ReplyCase{"NoReply", {{"replyLength", 0}}, false, kChannelUnsupported},
                    ReplyCase{"RequestRefused", {{"refuse", 31}}, false, 31}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(PlatformKind, IsOneForTheNtFamilyAndThreeForWindows9x) {
    test::TestMachine nt;
    nt.Open();
    EXPECT_EQ(GetPlatformKind(), 1);
    test::TestMachine windows98;
    test::MakeWindows98(windows98);
    windows98.Open();
    EXPECT_EQ(GetPlatformKind(), 3);
}

}  // namespace
