// Runs under /QUARANTINE and /RESTORE on the infected sample: what is deleted is kept first, in a
// form that is not the file's, and comes back as it was; what cannot be kept is not deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/ImageContents.h"
#include "e2e/ImageCopy.h"
#include "e2e/SampleHives.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using test::ImageCopy;

struct MendrixRun {
    int exitCode = -1;
    std::vector<std::string> log;

    std::vector<std::string> PathsEndingWith(const std::string& outcome) const {
        std::vector<std::string> paths;
        for (const std::string& line : log)
            if (line.ends_with(outcome)) paths.push_back(line.substr(0, line.size() - outcome.size()));
        return paths;
    }
    long Count(const std::string& part) const {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
};

MendrixRun RunMendrix(const ImageCopy& image, std::vector<std::string> switches) {
    std::vector<std::string> arguments{"--machine", image.Dir(), "/S"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    auto result = test::RunProgram(MENDRIX_BINARY, arguments);
    EXPECT_NE(result.output.find("the log was written"), std::string::npos) << result.output;
    return {result.exitCode, test::LogLines(test::ReadFileText(image.Path() / "C" / "Kestrom.log"))};
}

// "C:\\A\\b.exe" as the image holds it: "C/A/b.exe".
std::string RelativeHostPath(std::string windowsPath) {
    std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
    return windowsPath.substr(0, 1) + "/" + windowsPath.substr(3);
}

std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& ending) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with(ending)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(QuarantineRun, RestoreAllGivesBackEveryDeletedFileWithContentAttributesAndTimes) {
    ImageCopy image("infected-xp");
    const test::ImageContents before = test::ContentsOf(image.Path());
    const MendrixRun removal = RunMendrix(image, {"/QUARANTINE"});
    ASSERT_EQ(removal.exitCode, 0);

    const std::vector<std::string> deleted = removal.PathsEndingWith(": (deleted)");
    ASSERT_EQ(deleted.size(), 18u);
    const fs::path quarantine = image.Path() / "C" / "Quarantine";
    const std::vector<fs::path> kept = FilesEndingWith(quarantine, ".dat");
    EXPECT_EQ(FilesEndingWith(quarantine, ".txt").size(), kept.size());
    for (const fs::path& file : kept) {
        const std::string stored = test::ReadFileText(file);
        EXPECT_TRUE(stored.starts_with(std::string("MDXQ\x01\0\0\0", 8))) << file;
        for (const std::string& path : deleted) {
            const std::string& original = before.at(RelativeHostPath(path)).bytes;
            if (original.size() >= 16) EXPECT_EQ(stored.find(original.substr(0, 16)), std::string::npos) << file << path;
        }
    }
    for (const std::string& path : deleted) EXPECT_FALSE(fs::exists(image.Path() / RelativeHostPath(path))) << path;
    // The next start of Windows deletes what was scheduled; it was kept as well.
    std::vector<std::string> gone = deleted;
    for (const std::string& path : removal.PathsEndingWith(": (will be deleted on next reboot)")) {
        fs::remove(image.Path() / RelativeHostPath(path));
        gone.push_back(path);
    }
    EXPECT_EQ(kept.size(), gone.size());

    const MendrixRun restore = RunMendrix(image, {"/RESTORE=ALL"});
    EXPECT_EQ(restore.exitCode, 0);
    const test::ImageContents after = test::ContentsOf(image.Path());
    for (const std::string& path : gone) {
        const std::string relative = RelativeHostPath(path);
        ASSERT_TRUE(after.contains(relative)) << path;
        const test::EntryContents& back = after.at(relative);
        const test::EntryContents& was = before.at(relative);
        EXPECT_EQ(back.bytes, was.bytes) << path;
        EXPECT_EQ(back.DosAttributes(), was.DosAttributes()) << path;
        // Windows keeps times in steps of 100 nanoseconds; the host's finer part is not Windows' to keep.
        EXPECT_EQ(back.modified / 100, was.modified / 100) << path;
    }
    EXPECT_EQ(restore.Count("(restored from the quarantine, "), static_cast<long>(kept.size()));
}

TEST(QuarantineRun, RestoreNeverOverwritesAFileThatIsThereAgain) {
    ImageCopy image("infected-xp");
    ASSERT_EQ(RunMendrix(image, {"/QUARANTINE"}).exitCode, 0);
    const std::string manifest = test::ReadFileText(image.Path() / "C" / "Quarantine" / "00000001.txt");
    const size_t start = manifest.find("path=") + 5;
    const std::string path = manifest.substr(start, manifest.find('\r', start) - start);
    const fs::path host = image.Path() / RelativeHostPath(path);
    std::ofstream(host) << "a new program of the same name";

    const MendrixRun restore = RunMendrix(image, {"/RESTORE=1", "/REPORT=C:\\RESTORE.JSON"});
    EXPECT_EQ(restore.exitCode, 2);
    EXPECT_EQ(test::ReadFileText(host), "a new program of the same name");
    EXPECT_EQ(restore.Count(path + ": (WARNING: not restored, a file of that name exists"), 1);
    const auto report = nlohmann::json::parse(test::ReadFileText(image.Path() / "C" / "RESTORE.JSON"));
    ASSERT_EQ(report["actions"].size(), 1u);
    const auto& refused = report["actions"][0];
    EXPECT_EQ(refused["kind"], "file");
    EXPECT_EQ(refused["object"]["path"], path);
    EXPECT_EQ(refused["result"], "failed");
    EXPECT_EQ(refused["error"], 80);  // ERROR_FILE_EXISTS
    EXPECT_EQ(RunMendrix(image, {"/RESTORE=99"}).exitCode, 2);
}

// The quarantine's drive has no room: no threat file is kept, so none is deleted, and each says why.
TEST(QuarantineRun, AFullDiskDeletesNoThreatFile) {
    ImageCopy image("infected-xp");
    nlohmann::json machine = nlohmann::json::parse(test::ReadFileText(image.Path() / "machine.json"));
    for (auto& drive : machine["drives"])
        if (drive["letter"] == "D") drive["freeBytes"] = 0;
    std::ofstream(image.Path() / "machine.json") << machine.dump();
    const test::ImageContents before = test::ContentsOf(image.Path());

    const MendrixRun removal = RunMendrix(image, {"/QUARANTINE=D:\\KEPT"});
    EXPECT_EQ(removal.exitCode, 0);
    EXPECT_TRUE(removal.PathsEndingWith(": (deleted)").empty());
    EXPECT_TRUE(removal.PathsEndingWith(": (will be deleted on next reboot)").empty());
    const std::vector<std::string> refused =
        removal.PathsEndingWith(", not kept in the quarantine: the copy in D:\\KEPT could not be written (error 112: "
                                "the disk is full))");
    EXPECT_EQ(refused.size(), 19u);
    for (const std::string& line : refused) {
        const std::string path = line.substr(0, line.find(": (WARNING: not deleted"));
        EXPECT_EQ(test::ReadFileText(image.Path() / RelativeHostPath(path)), before.at(RelativeHostPath(path)).bytes);
    }
    EXPECT_EQ(removal.Count("The Tolvane removal was unsuccessful."), 1);
    EXPECT_TRUE(FilesEndingWith(image.Path() / "D" / "KEPT", "").empty());
}

}  // namespace
