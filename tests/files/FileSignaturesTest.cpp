// Identification of threat files by their bytes alone.
#include <gtest/gtest.h>

#include <cstring>

#include "app/RemovalDlg.h"
#include "files/FileScanMachine.h"
#include "files/FileSignatures.h"
#include "tools/mkmachine/Generators.h"

namespace {

const FileSignatureTable& Shipped() { return *TolvaneDefinition().FileSignatures; }

TEST(FileSignatures, SignatureSixNeedsAFileOf648Bytes) {
    Bytes match = ThreatFileBytes(Shipped(), 6, 648, SignatureChange::None, "six");
    EXPECT_TRUE(MatchesFileSignatures(match.data(), 648, Shipped()));
    Bytes flipped = ThreatFileBytes(Shipped(), 6, 648, SignatureChange::FlipFirstByte, "six");
    EXPECT_FALSE(MatchesFileSignatures(flipped.data(), 648, Shipped()));
    // The first 647 bytes of the matching file: too small to be compared with signature 6.
    EXPECT_FALSE(MatchesFileSignatures(match.data(), 647, Shipped()));
}

TEST(FileSignatures, EveryShippedSignatureFindsItsFileAndNoOtherFillerMatches) {
    for (int set = 1; set <= Shipped().SetCount; ++set) {
        Bytes file = ThreatFileBytes(Shipped(), set, 0, SignatureChange::None, "set" + std::to_string(set));
        EXPECT_TRUE(MatchesFileSignatures(file.data(), static_cast<DWORD>(file.size()), Shipped())) << set;
        Bytes shortened = ThreatFileBytes(Shipped(), set, 0, SignatureChange::OneByteShort, "s");
        EXPECT_FALSE(MatchesFileSignatures(shortened.data(), static_cast<DWORD>(shortened.size()), Shipped())) << set;
    }
    Bytes filler = FillerBytes("clean", 1 << 20);
    EXPECT_FALSE(MatchesFileSignatures(filler.data(), static_cast<DWORD>(filler.size()), Shipped()));
}

// A table of one signature with the given slots; the pattern bytes are stored as the definition
// stores them, so the plain bytes come from ThreatFileBytes of the same table.
struct OneSignature {
    FileSignatureEntry entries[2] = {};
    FileSignatureSet set{};
    FileSignatureTable table{};
    OneSignature(std::uint32_t minimum, FileSignatureEntry first, FileSignatureEntry second = {}) {
        entries[0] = first;
        entries[1] = second;
        set = FileSignatureSet{minimum, entries};
        table = FileSignatureTable{1, 2, &set};
    }
};

FileSignatureEntry Slot(std::int32_t anchor, std::uint32_t offset, std::uint32_t length, std::uint32_t window) {
    FileSignatureEntry entry{};
    entry.AnchorFlag = anchor;
    entry.Offset = offset;
    std::memcpy(entry.Pattern, TolvaneDefinition().FileSignatures->Sets[0].Entries[0].Pattern, length);
    entry.PatternLength = length;
    entry.WindowLength = window;
    return entry;
}

TEST(FileSignatures, SlotsCountFromEitherEndAndAllMustMatch) {
    OneSignature fromStart(100, Slot(1, 10, 8, 8));
    Bytes file = ThreatFileBytes(fromStart.table, 1, 100, SignatureChange::None, "a");
    EXPECT_TRUE(MatchesFileSignatures(file.data(), 100, fromStart.table));
    // The same bytes 90 from the end of a file of 100.
    OneSignature fromEnd(100, Slot(0, 90, 8, 8));
    EXPECT_TRUE(MatchesFileSignatures(file.data(), 100, fromEnd.table));
    // An offset past the end of the file fails its slot.
    OneSignature pastEnd(1, Slot(0, 200, 8, 8));
    EXPECT_FALSE(MatchesFileSignatures(file.data(), 100, pastEnd.table));
    // A second slot that fails fails the signature.
    OneSignature both(100, Slot(1, 10, 8, 8), Slot(1, 50, 8, 8));
    EXPECT_FALSE(MatchesFileSignatures(file.data(), 100, both.table));
    // A window longer than the pattern searches it.
    OneSignature searched(100, Slot(1, 4, 8, 30));
    EXPECT_TRUE(MatchesFileSignatures(file.data(), 100, searched.table));
    // A signature whose first slot is empty tests nothing and matches nothing.
    OneSignature empty(1, Slot(1, 10, 0, 8));
    EXPECT_FALSE(MatchesFileSignatures(file.data(), 100, empty.table));
}

class MatchFiles : public testing::Test {
protected:
    void SetUp() override {
        machine_.AddFiles(
            "threat C:\\t\\six.bin signature=6\n"
            "threat C:\\t\\short.bin signature=6 change=short\n"
            "threat C:\\t\\held.bin signature=2\n"
            "file   C:\\t\\empty.bin size=0\n");
        machine_.Description()["processes"] = {
            {{"pid", 40},
             {"image", "C:\\t\\x.exe"},
             {"openFiles", {{{"path", "C:\\t\\held.bin"}, {"access", "read,write"}, {"share", ""}}}}}};
        test::StartFileScan(machine_);
    }
    test::TestMachine machine_;
    CRemovalDlg dialog_;
};

TEST_F(MatchFiles, OnlyAMatchingReadableFileIsFoundAndListed) {
    EXPECT_TRUE(dialog_.MatchFileSignatures(WSTR("\\\\?\\C:\\t\\six.bin")));
    EXPECT_FALSE(dialog_.MatchFileSignatures(WSTR("\\\\?\\C:\\t\\short.bin")));
    EXPECT_FALSE(dialog_.MatchFileSignatures(WSTR("\\\\?\\C:\\t\\held.bin")));   // open without read sharing
    EXPECT_FALSE(dialog_.MatchFileSignatures(WSTR("\\\\?\\C:\\t\\empty.bin")));  // cannot be mapped
    EXPECT_FALSE(dialog_.MatchFileSignatures(WSTR("\\\\?\\C:\\t\\gone.bin")));
    EXPECT_TRUE(dialog_.MatchFileSignatures(WSTR("\\\\?\\C:\\t\\six.bin")));
    ASSERT_EQ(dialog_.FoundFileList.Count(), 2u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(dialog_.FoundFileList.GetAt(1))), u"\\\\?\\C:\\t\\six.bin");
}

}  // namespace
