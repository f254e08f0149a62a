// The Windows installations a mounted drive holds, and which of them a run may clean: never one
// picked by chance where there are several, and a plain word for what cannot be cleaned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/WindowsInstallations.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

void MakeFile(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

void MakeNtWindows(const fs::path& root, const std::string& folder) {
    MakeFile(root / folder / "system32" / "config" / "SYSTEM");
}

// The message a choice throws; empty when it chose, and then the folder chosen.
struct Choice {
    std::string folder;
    std::string refusal;
};

Choice Choose(const fs::path& root, const std::optional<std::string>& chosen = std::nullopt) {
    const std::vector<win32::WindowsInstallation> installations = win32::FindWindowsInstallations(root);
    try {
        return {win32::ChooseWindowsInstallation(root, installations, chosen).folder, ""};
    } catch (const std::runtime_error& error) {
        return {"", error.what()};
    }
}

TEST(WindowsInstallations, TheOnlyOneIsChosenInAnyLetterCase) {
    test::TempFolder drive;
    MakeNtWindows(drive.Path(), "WinNT");
    fs::create_directories(drive.Path() / "Program Files" / "system32");
    EXPECT_EQ(Choose(drive.Path()).folder, "WinNT");
    EXPECT_EQ(Choose(drive.Path(), "winnt").folder, "WinNT");
    EXPECT_NE(Choose(drive.Path(), "WINDOWS").refusal.find("holds no Windows in a folder named WINDOWS"),
              std::string::npos);
}

TEST(WindowsInstallations, SeveralAreListedAndNoneIsPicked) {
    test::TempFolder drive;
    MakeNtWindows(drive.Path(), "WINNT");
    MakeNtWindows(drive.Path(), "WINDOWS");
    MakeFile(drive.Path() / "boot.ini",
             "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINNT\r\n"
             "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINNT=\"Microsoft Windows 2000 "
             "Professional\" /fastdetect\r\n");
    const Choice choice = Choose(drive.Path());
    EXPECT_EQ(choice.folder, "");
    EXPECT_NE(choice.refusal.find("holds more than one Windows"), std::string::npos) << choice.refusal;
    EXPECT_NE(choice.refusal.find("--windows NAME"), std::string::npos) << choice.refusal;
    EXPECT_NE(choice.refusal.find(
                  "\n  WINDOWS\n  WINNT, in boot.ini as \"Microsoft Windows 2000 Professional\", started by default"),
              std::string::npos)
        << choice.refusal;
    EXPECT_EQ(Choose(drive.Path(), "WINNT").folder, "WINNT");
    EXPECT_EQ(Choose(drive.Path(), "windows").folder, "WINDOWS");
}

TEST(WindowsInstallations, SaysWhatCannotBeCleaned) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& root);
        const char* said;
    } cases[] = {
        {"SystemHiveIsAFolder",
         [](const fs::path& root) { fs::create_directories(root / "WINDOWS" / "System32" / "config" / "system" / "x"); },
         "the SYSTEM hive ROOT/WINDOWS/System32/config/system is a folder, not a regular file"},
        {"SystemHiveIsALink",
         [](const fs::path& root) {
             fs::create_directories(root / "WINDOWS" / "system32" / "config");
             fs::create_symlink("/etc/hostname", root / "WINDOWS" / "system32" / "config" / "SYSTEM");
         },
         "the SYSTEM hive ROOT/WINDOWS/system32/config/SYSTEM is a symbolic link"},
        {"Windows98",
         [](const fs::path& root) {
             MakeFile(root / "WINDOWS" / "SYSTEM.DAT");
             MakeFile(root / "WINDOWS" / "USER.DAT");
             MakeFile(root / "WINDOWS" / "WIN.INI");
             fs::create_directories(root / "WINDOWS" / "SYSTEM");
         },
         "ROOT/WINDOWS is a Windows 95, 98 or ME (it holds SYSTEM.DAT, and no System32/config): such a Windows "
         "cannot be cleaned offline yet. Start that Windows and run Mendrix.exe there"},
        {"NoWindows", [](const fs::path& root) { fs::create_directories(root / "Documents"); },
         "neither a machine image nor a mounted Windows system drive"},
        {"LinkToAWindows",
         [](const fs::path& root) {
             MakeNtWindows(root / "elsewhere", "WINDOWS");
             fs::create_directory_symlink(root / "elsewhere" / "WINDOWS", root / "WINDOWS");
         },
         "neither a machine image nor a mounted Windows system drive"},
    };
    for (const Case& one : cases) {
        test::TempFolder drive;
        one.make(drive.Path());
        std::string said = one.said;
        if (size_t at = said.find("ROOT"); at != std::string::npos) said.replace(at, 4, drive.Path().string());
        const Choice choice = Choose(drive.Path());
        EXPECT_EQ(choice.folder, "") << one.name;
        EXPECT_NE(choice.refusal.find(said), std::string::npos) << one.name << ": " << choice.refusal;
    }
}

}  // namespace
