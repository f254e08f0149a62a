#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/QuarantineFormat.h"

namespace {

std::vector<std::uint8_t> Scrambled(std::vector<std::uint8_t> bytes, std::size_t piece) {
    QuarantineScrambler scrambler;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        scrambler.Apply(bytes.data() + at, std::min(piece, bytes.size() - at));
    return bytes;
}

TEST(QuarantineScrambler, TheSameStreamGivesTheBytesBackInPiecesOfAnySize) {
    std::vector<std::uint8_t> original(70000);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    original[0] = 'M';
    original[1] = 'Z';
    const std::vector<std::uint8_t> stored = Scrambled(original, 65536);
    EXPECT_EQ(stored, Scrambled(original, 1));
    EXPECT_EQ(Scrambled(stored, 4096), original);
    // Not one window of 16 bytes of the original is left where it was.
    for (std::size_t at = 0; at + 16 <= original.size(); at += 16)
        ASSERT_FALSE(std::equal(original.begin() + at, original.begin() + at + 16, stored.begin() + at)) << at;
}

TEST(QuarantineScrambler, RunsOfOneByteDoNotStayRuns) {
    const std::vector<std::uint8_t> stored = Scrambled(std::vector<std::uint8_t>(4096, 0), 4096);
    EXPECT_GT(std::count_if(stored.begin() + 1, stored.end(), [&](std::uint8_t b) { return b != stored[0]; }), 4000);
}

QuarantineEntry SampleEntry() {
    QuarantineEntry entry;
    entry.id = "00000042";
    entry.path = "C:\\WINDOWS\\system32\\a%b\n\x7f\xc3\xa9.exe";
    entry.attributes = 0x23;
    entry.created = 0x01D2C3B4A5968778ULL;
    entry.accessed = 1;
    entry.written = 0xFFFFFFFFFFFFFFFFULL;
    entry.size = 45056;
    entry.sha256 = std::string(64, 'a');
    entry.machine = MachineIdentity{"OFFICE-PC\n", "{6f1ae4c2-0d5b-4f63-9a57-1c2d3e4f5a6b}"};
    return entry;
}

TEST(QuarantineManifest, AnEntryReadsBackAsItWasWrittenWhateverItsPathHolds) {
    const QuarantineEntry entry = SampleEntry();
    const std::string text = FormatManifestEntry(entry);
    EXPECT_NE(text.find("path=C:\\WINDOWS\\system32\\a%25b%0A%7F\xc3\xa9.exe\r\n"), std::string::npos) << text;
    std::optional<QuarantineEntry> parsed = ParseManifestEntry(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, entry.id);
    EXPECT_EQ(parsed->path, entry.path);
    EXPECT_EQ(parsed->attributes, entry.attributes);
    EXPECT_EQ(parsed->created, entry.created);
    EXPECT_EQ(parsed->accessed, entry.accessed);
    EXPECT_EQ(parsed->written, entry.written);
    EXPECT_EQ(parsed->size, entry.size);
    EXPECT_EQ(parsed->sha256, entry.sha256);
    ASSERT_TRUE(parsed->machine);
    EXPECT_EQ(parsed->machine->computerName, "OFFICE-PC\n");
    EXPECT_EQ(parsed->machine->machineGuid, entry.machine->machineGuid);
    EXPECT_NE(text.find("computer=OFFICE-PC%0A\r\n"), std::string::npos) << text;
}

// Entries written before the quarantine kept the computer are read as they are, without one.
TEST(QuarantineManifest, AnEntryWrittenBeforeTheComputerWasKeptHasNone) {
    QuarantineEntry entry = SampleEntry();
    entry.machine.reset();
    const std::string text = FormatManifestEntry(entry);
    EXPECT_EQ(text.find("computer="), std::string::npos);
    std::optional<QuarantineEntry> parsed = ParseManifestEntry(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->path, entry.path);
    EXPECT_FALSE(parsed->machine);
}

struct MachinePair {
    MachineIdentity kept;
    MachineIdentity here;
    bool same;
};

TEST(QuarantineMachine, OnlyTheSameNameAndMachineGuidAreTheSameComputer) {
    const MachinePair pairs[] = {
        {{"OFFICE-PC", "{1}"}, {"office-pc", "{1}"}, true},
        {{"OFFICE-PC", ""}, {"OFFICE-PC", ""}, true},
        // A copy of one installation on another computer has its name, not its MachineGuid.
        {{"OFFICE-PC", "{1}"}, {"OFFICE-PC", "{2}"}, false},
        {{"OFFICE-PC", "{1}"}, {"OFFICE-PC", ""}, false},
        {{"OFFICE-PC", ""}, {"OFFICE-PC", "{1}"}, false},
        {{"OFFICE-PC", "{1}"}, {"HOME-PC", "{1}"}, false},
        {{"OFFICE-PC", ""}, {"OFFICE-PC2", ""}, false},
        // An identity that names nothing is no computer's.
        {{"", ""}, {"", ""}, false},
    };
    for (const MachinePair& pair : pairs)
        EXPECT_EQ(SameMachine(pair.kept, pair.here), pair.same)
            << ShownMachine(pair.kept) << " / " << ShownMachine(pair.here);
}

TEST(QuarantineManifest, AnEntryThatCannotBeTrustedIsRefused) {
    const std::string good = FormatManifestEntry(SampleEntry());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string damaged[] = {
        replaced("id=00000042", "id=..\\..\\x"),
        replaced("id=00000042\r\n", ""),
        replaced("sha256=" + std::string(64, 'a'), "sha256=abc"),
        replaced("size=45056", "size=-1"),
        replaced("size=45056", "size=99999999999999999999999"),
        replaced("attributes=0x00000023", "attributes=0x100000000"),
        replaced("%25b", "%2"),
        replaced("%25b", "%zzb"),
        // A zero ends the name Windows is given: the file would come back under another name
        // than the one the log shows.
        replaced("%25b", "%00b"),
        good + "command=format c:\r\n",
        // The computer's two lines come together.
        replaced("machineguid={6f1ae4c2-0d5b-4f63-9a57-1c2d3e4f5a6b}\r\n", ""),
        replaced("computer=OFFICE-PC%0A\r\n", ""),
        replaced("computer=OFFICE-PC%0A", "computer=OFFICE%00PC"),
        "",
    };
    for (const std::string& text : damaged) EXPECT_FALSE(ParseManifestEntry(text)) << text;
}

TEST(QuarantineManifest, IdsSortInTheOrderTheFilesWereKept) {
    EXPECT_EQ(QuarantineId(1), "00000001");
    EXPECT_LT(QuarantineId(9), QuarantineId(10));
}

}  // namespace
