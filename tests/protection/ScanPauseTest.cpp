// The resident scanner is paused for exactly the drive walk: the pause comes before the walk reads
// its first folder, the resume after it closes its last, also when Cancel ends the walk early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RemovalDlg.h"
#include "files/FileScanMachine.h"
#include "protection/ProductMachine.h"

namespace {

// The wide find functions of the run, wrapped to note how long the journal was when the walk
// opened its first folder and when it closed its last; Cancel can be confirmed at the first.
struct WalkWatch {
    static inline decltype(FileApi<WCHAR>::FindFirstFile) first = nullptr;
    static inline decltype(FileApi<WCHAR>::FindClose) close = nullptr;
    static inline const test::TestMachine* machine = nullptr;
    static inline long firstOpen = -1;
    static inline long lastClose = -1;
    static inline bool cancelAtFirst = false;

    static HANDLE WINAPI First(const WCHAR* path, WIN32_FIND_DATAW* data) {
        if (firstOpen < 0) firstOpen = static_cast<long>(machine->Journal().size());
        if (cancelAtFirst) CancelRequested = 1;
        return first(path, data);
    }
    static BOOL WINAPI Close(HANDLE find) {
        BOOL closed = close(find);
        lastClose = static_cast<long>(machine->Journal().size());
        return closed;
    }
    static void Install(const test::TestMachine& watched, bool cancel) {
        first = ApiTable.Wide.FindFirstFile;
        close = ApiTable.Wide.FindClose;
        machine = &watched;
        firstOpen = lastClose = -1;
        cancelAtFirst = cancel;
        ApiTable.Wide.FindFirstFile = First;
        ApiTable.Wide.FindClose = Close;
    }
};

long IndexOf(const std::vector<nlohmann::json>& journal, const std::string& entry) {
    for (size_t i = 0; i < journal.size(); ++i)
        if (journal[i]["event"] == "LibraryCall" && journal[i]["entry"] == entry) return static_cast<long>(i);
    return -1;
}

class PauseAroundTheWalk : public testing::TestWithParam<bool> {};

TEST_P(PauseAroundTheWalk, ThePauseComesBeforeTheFirstFolderAndTheResumeAfterTheLast) {
    const bool cancel = GetParam();
    test::TestMachine machine;
    test::AddInstallationValue(machine, "OBRISNT", "\"C:\\\\Program Files\\\\Zelquor\\\\Obris\"");
    test::AddProductLibrary(machine, {"_vemlo3@0", "_vemlo4@0"});
    machine.AddFiles("file C:\\Data\\a.txt size=10\nfile C:\\Data\\Deeper\\b.txt size=10\n");
    test::StartFileScan(machine);
    WalkWatch::Install(machine, cancel);
    CRemovalDlg dialog;

    EXPECT_EQ(dialog.ScanAllDrives(), cancel ? 0 : 1);

    const auto journal = machine.Journal();
    const long pause = IndexOf(journal, "_vemlo4@0");
    const long resume = IndexOf(journal, "_vemlo3@0");
    ASSERT_GE(pause, 0);
    ASSERT_GE(resume, 0);
    ASSERT_GE(WalkWatch::firstOpen, 0);
    EXPECT_LT(pause, WalkWatch::firstOpen);
    EXPECT_GE(resume, WalkWatch::lastClose);
    EXPECT_EQ(test::ProductRequests(machine),
              (std::vector<std::string>{"load", "call _vemlo4@0", "call _vemlo3@0", "free"}));
    if (!cancel) EXPECT_GT(RemovalCounters.ScannedFiles, 1);
}

INSTANTIATE_TEST_SUITE_P(Walk, PauseAroundTheWalk, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Cancelled" : "Whole"; });

}  // namespace
