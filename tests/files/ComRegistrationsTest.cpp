// The COM classes of threat files, removed from the registry side: the entries of the listed
// keys that name them, and the classes whose servers are threat files. No program is ever run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/RemovalDlg.h"
#include "app/RemovalState.h"
#include "files/ComRegistrations.h"
#include "registry/RegistryFixture.h"
#include "support/FilledDefinition.h"

using namespace regtest;

namespace {

using Lines = std::vector<std::string>;

const char kHook[] = "{7D1C2A40-5E3B-4F61-9A27-0B8C4D6E1F93}";
const char kShell[] = "{3A6F0E21-8B4C-4D75-A1E9-52C7B0D4F618}";
const char kAlmost[] = "{7D1C2A40-5E3B-4F61-9A27-0B8C4D6E1F9}";  // 37 characters
const char kApproved[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char kHelperObjects[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

std::string RegText(const std::string& path) {
    std::string text;
    for (char c : path) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    return text;
}

std::string ClassReg(const std::string& clsid, const std::string& serverKey, const std::string& server) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\" + clsid + "]\n@=\"a class\"\n\n" +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\" + clsid + "\\" + serverKey + "]\n@=\"" + RegText(server) +
           "\"\n\n";
}

std::string ClassKey(const std::string& clsid) { return "CLSID\\" + clsid; }

class ComRegistrations : public RegistryFix {
protected:
    void AddWormClasses() {
        machine_.AddRegistry(
            ClassReg(kHook, "InprocServer32", "C:\\WINDOWS\\system32\\TolvHook.dll") +
            ClassReg(kShell, "InprocServer32", "C:\\WINDOWS\\system32\\shell32.dll") +
            "[HKEY_LOCAL_MACHINE\\" + kApproved + "]\n\"" + kHook + "\"=\"hook\"\n\"" + kShell + "\"=\"shell\"\n\n" +
            "[HKEY_LOCAL_MACHINE\\" + kHelperObjects + "\\" + kHook + "]\n\n" +
            "[HKEY_LOCAL_MACHINE\\" + kHelperObjects + "\\" + kAlmost + "]\n\n" +
            "[HKEY_CURRENT_USER\\Software\\Tolvane\\Plugins\\" + kHook + "]\n\n");
    }

    PathList found_;
    ClsidList handled_;
};

TEST_F(ComRegistrations, AClassServedByAFoundFileGoesWithEveryEntryThatNamesIt) {
    AddWormClasses();
    Open();
    found_.Add(WSTR("\\\\?\\C:\\WINDOWS\\system32\\tolvhook.DLL"), true);
    EXPECT_EQ(RemoveComRegistrations(test::kApprovedKey, found_, handled_), 1);
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 2);
    EXPECT_EQ(RemoveComRegistrations(test::kHelperObjectsKey, found_, handled_), 1);
    EXPECT_EQ(RemoveComRegistrations(test::kUserPluginKey, found_, handled_), 1);

    EXPECT_EQ(LogLines(), (Lines{
                              std::string("registry: HKEY_CLASSES_ROOT\\CLSID\\") + kHook + " (key deleted)",
                              std::string("registry: ") + test::kApprovedKey + ": " + kHook + " (value deleted)",
                              std::string("registry: ") + test::kHelperObjectsKey + "\\" + kHook + " (key deleted)",
                              std::string("registry: HKEY_USERS\\") + kAlice + "\\Software\\Tolvane\\Plugins\\" +
                                  kHook + " (key deleted)",
                          }));
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 4);
    EXPECT_EQ(handled_, ClsidList{kHook});
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kHook)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kHelperObjects) + "\\" + kHook));
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kApproved, kHook), "<no value>");
    // What belongs to other classes, and a name one character short of a CLSID, stays.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kShell)));
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kApproved, kShell), "shell");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kHelperObjects) + "\\" + kAlmost));
}

TEST_F(ComRegistrations, OnlyAServerEqualToAFoundPathCounts) {
    AddWormClasses();
    Open();
    found_.Add(WSTR("\\\\?\\C:\\WINDOWS\\system32\\TolvHook.dl"), true);
    found_.Add(WSTR("\\\\?\\C:\\WINDOWS\\system32\\TolvHook.dll.bak"), true);
    RemoveComRegistrations(test::kApprovedKey, found_, handled_);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kHook)));
    EXPECT_TRUE(handled_.empty());
}

TEST_F(ComRegistrations, AHandledClassIsRemovedWithoutItsServerBeingRead) {
    AddWormClasses();
    machine_.AddRegistry(std::string("[HKEY_LOCAL_MACHINE\\") + kApproved + "]\n\"" + kAlmost + "}\"=\"gone already\"\n");
    Open();
    found_.Add(WSTR("\\\\?\\C:\\elsewhere.dll"), true);
    handled_.push_back(std::string(kAlmost) + "}");
    RemoveComRegistrations(test::kApprovedKey, found_, handled_);
    // The class itself has gone before: only the entry that names it is left to delete.
    EXPECT_EQ(LogLines(), Lines{std::string("registry: ") + test::kApprovedKey + ": " + kAlmost + "} (value deleted)"});
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kHook)));
}

TEST_F(ComRegistrations, NothingIsReadWithoutFoundFilesOrAKnownRoot) {
    AddWormClasses();
    Open();
    EXPECT_EQ(RemoveComRegistrations(test::kApprovedKey, found_, handled_), 0);
    found_.Add(WSTR("\\\\?\\C:\\WINDOWS\\system32\\TolvHook.dll"), true);
    EXPECT_EQ(RemoveComRegistrations("HKLN\\SOFTWARE\\Microsoft", found_, handled_), 0);
    EXPECT_EQ(RemoveComRegistrations("HKLM\\SOFTWARE\\Nowhere", found_, handled_), 1);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kHook)));
}

TEST_F(ComRegistrations, TheServerFileIsUnregisteredFromTheRegistryAndNeverRun) {
    const char kLocal[] = "{0F4B9D62-1C7A-4E38-B5D0-6A2E8F19C347}";
    const char kQuoted[] = "{5C8E1B07-D24F-4A96-8E3B-17F0C6A5D912}";
    const char kLonger[] = "{A2D7F3C9-6B10-4E85-9C4A-3F81E7B2D056}";
    machine_.AddRegistry(ClassReg(kHook, "InprocServer32", "c:\\windows\\system32\\TOLVSRV.EXE") +
                         ClassReg(kLocal, "LocalServer32", "C:\\WINDOWS\\system32\\tolvsrv.exe -Embedding") +
                         ClassReg(kQuoted, "LocalServer32", "\"C:\\WINDOWS\\system32\\tolvsrv.exe\" /automation") +
                         ClassReg(kLonger, "LocalServer32", "C:\\WINDOWS\\system32\\tolvsrv.exe2") +
                         ClassReg(kShell, "InprocServer32", "C:\\WINDOWS\\system32\\shell32.dll"));
    Open();
    ClsidList removed;
    EXPECT_TRUE(UnregisterComServer(WSTR("\\\\?\\C:\\WINDOWS\\system32\\tolvsrv.exe"), removed));
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (ClsidList{kLocal, kQuoted, kHook}));
    for (const char* clsid : {kHook, kLocal, kQuoted}) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(clsid)));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kLonger)));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(kShell)));
    EXPECT_EQ(LogLines().size(), 3u);
    EXPECT_EQ(RemovalCounters.FixedRegistryEntries, 3);
    EXPECT_FALSE(UnregisterComServer(WSTR("\\\\?\\C:\\WINDOWS\\system32\\tolvsrv.exe"), removed));
    EXPECT_TRUE(Events("CreateProcess").empty());
    EXPECT_TRUE(Events("ShellExecute").empty());
}

TEST_F(ComRegistrations, Windows9xReadsTheServersAsAnsiText) {
    machine_.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}, {"build", 2222}};
    AddWormClasses();
    Open();
    ClsidList removed;
    EXPECT_TRUE(UnregisterComServer("C:\\WINDOWS\\SYSTEM32\\TOLVHOOK.DLL", removed));
    found_.Add("C:\\WINDOWS\\system32\\TolvHook.dll", false);
    RemoveComRegistrations(test::kHelperObjectsKey, found_, removed);
    EXPECT_EQ(LogLines(), (Lines{std::string("registry: HKEY_CLASSES_ROOT\\CLSID\\") + kHook + " (key deleted)",
                                 std::string("registry: ") + test::kHelperObjectsKey + "\\" + kHook + " (key deleted)"}));
}

// The scan meets the threat file with the switch set: its class goes before the file, and the
// clean-up after the scan still finds the entries that named the class.
TEST_F(ComRegistrations, AFoundServerIsUnregisteredBeforeItsDeletionAndItsEntriesGoAfterTheScan) {
    definition_ = test::FilledDefinition();
    AddWormClasses();
    machine_.AddFiles("threat C:\\WINDOWS\\system32\\TolvHook.dll signature=6\n");
    Open();
    MaxPathLength = 32767;
    CRemovalDlg dialog;
    dialog.ProcessScannedFile(WSTR("\\\\?\\C:\\WINDOWS\\system32\\TolvHook.dll"), FILE_ATTRIBUTE_ARCHIVE);
    dialog.CleanUpFoundFiles();
    const std::string approved = std::string("registry: ") + test::kApprovedKey;
    EXPECT_EQ(LogLines(), (Lines{
                              std::string("registry: HKEY_CLASSES_ROOT\\CLSID\\") + kHook + " (key deleted)",
                              "COM Server: C:\\WINDOWS\\system32\\TolvHook.dll (unregistered)",
                              "C:\\WINDOWS\\system32\\TolvHook.dll: (deleted)",
                              approved + ": " + kHook + " (value deleted)",
                              std::string("registry: ") + test::kHelperObjectsKey + "\\" + kHook + " (key deleted)",
                              std::string("registry: HKEY_USERS\\") + kAlice + "\\Software\\Tolvane\\Plugins\\" +
                                  kHook + " (key deleted)",
                          }));
    EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, kApproved, kShell), "shell");
    EXPECT_TRUE(Events("CreateProcess").empty());
}

}  // namespace
