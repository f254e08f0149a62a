// The file and registry-value table of the run: the half of the platform's character type, bound
// by name from the modules of the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/ApiTable.h"
#include "platform/Platform.h"
#include "platform/WideText.h"
#include "support/TestMachine.h"

namespace {

template <typename Pointer>
FARPROC AddressIn(Pointer slot) {
    FARPROC address;
    std::memcpy(&address, &slot, sizeof address);
    return address;
}

FARPROC Exported(const char* module, const char* name) { return GetProcAddress(GetModuleHandleA(module), name); }

void OpenMachine(test::TestMachine& machine, const char* platform, int minor, nlohmann::json missing) {
    machine.Description()["windows"] = {{"platform", platform}, {"major", platform[0] == '9' ? 4 : 5}, {"minor", minor}};
    machine.Description()["missingFunctions"] = missing;
    machine.Open();
    IdentifyPlatform();
    ApiTable = {};
}

TEST(LoadApiTable, WithoutMoveFileExWTheNtTableFails) {
    test::TestMachine machine;
    OpenMachine(machine, "NT", 1, {"MoveFileExW"});
    EXPECT_FALSE(LoadApiTable());
    EXPECT_EQ(ApiTable.Wide.MoveFileEx, nullptr);
    // Every other slot holds exactly what the machine's modules export under its name.
    EXPECT_EQ(AddressIn(ApiTable.Wide.DeleteFile), Exported("KERNEL32.DLL", "DeleteFileW"));
    EXPECT_EQ(AddressIn(ApiTable.Wide.CreateFile), Exported("KERNEL32.DLL", "CreateFileW"));
    EXPECT_EQ(AddressIn(ApiTable.Wide.RegQueryValueEx), Exported("ADVAPI32.DLL", "RegQueryValueExW"));
    EXPECT_NE(ApiTable.Wide.RegQueryValueEx, nullptr);
    EXPECT_EQ(ApiTable.Ansi.CreateFile, nullptr);
}

TEST(LoadApiTable, AnXpMachineBindsEveryWideSlotByItsName) {
    test::TestMachine machine;
    OpenMachine(machine, "NT", 1, nlohmann::json::array());
    ASSERT_TRUE(LoadApiTable());
    const std::pair<FARPROC, const char*> slots[] = {
        {AddressIn(ApiTable.Wide.SetFileAttributes), "SetFileAttributesW"},
        {AddressIn(ApiTable.Wide.DeleteFile), "DeleteFileW"},
        {AddressIn(ApiTable.Wide.FindFirstFile), "FindFirstFileW"},
        {AddressIn(ApiTable.Wide.FindNextFile), "FindNextFileW"},
        {AddressIn(ApiTable.Wide.FindClose), "FindClose"},
        {AddressIn(ApiTable.Wide.CreateFile), "CreateFileW"},
        {AddressIn(ApiTable.Wide.GetTempPath), "GetTempPathW"},
        {AddressIn(ApiTable.Wide.CopyFile), "CopyFileW"},
        {AddressIn(ApiTable.Wide.IsBadStringPtr), "IsBadStringPtrW"},
        {AddressIn(ApiTable.Wide.RemoveDirectory), "RemoveDirectoryW"},
        {AddressIn(ApiTable.Wide.MoveFileEx), "MoveFileExW"},
    };
    for (const auto& [slot, name] : slots) {
        EXPECT_NE(slot, nullptr) << name;
        EXPECT_EQ(slot, Exported("KERNEL32.DLL", name)) << name;
    }
    EXPECT_EQ(AddressIn(ApiTable.Wide.RegEnumValue), Exported("ADVAPI32.DLL", "RegEnumValueW"));
    EXPECT_EQ(AddressIn(ApiTable.Wide.RegDeleteValue), Exported("ADVAPI32.DLL", "RegDeleteValueW"));
}

TEST(LoadApiTable, Windows98BindsTheAnsiHalfWithoutAMoveSlot) {
    test::TestMachine machine;
    OpenMachine(machine, "9x", 10, nlohmann::json::array());
    LoadApiTable();
    EXPECT_EQ(ApiTable.Ansi.MoveFileEx, nullptr);
    EXPECT_EQ(AddressIn(ApiTable.Ansi.CreateFile), Exported("KERNEL32.DLL", "CreateFileA"));
    EXPECT_NE(ApiTable.Ansi.CreateFile, nullptr);
    EXPECT_EQ(AddressIn(ApiTable.Ansi.RegEnumValue), Exported("ADVAPI32.DLL", "RegEnumValueA"));
    EXPECT_EQ(ApiTable.Wide.CreateFile, nullptr);
}

TEST(LoadApiTable, TheStringFunctionsFollowTheCharacterType) {
    test::TestMachine machine;
    OpenMachine(machine, "NT", 1, nlohmann::json::array());
    LoadApiTable();
    WCHAR wide[32] = WSTR("C:\\dir");
    ApiTable.Wide.Format(wide + ApiTable.Wide.StringLength(wide), WSTR("\\%s"), WSTR("name.exe"));
    EXPECT_EQ(ApiTable.Wide.StringCompare(wide, WSTR("C:\\dir\\name.exe")), 0);

    test::TestMachine windows98;
    OpenMachine(windows98, "9x", 10, nlohmann::json::array());
    LoadApiTable();
    char ansi[32] = "C:\\DIR";
    ApiTable.Ansi.Format(ansi + ApiTable.Ansi.StringLength(ansi), "\\%s", "NAME.EXE");
    EXPECT_STREQ(ansi, "C:\\DIR\\NAME.EXE");
}

TEST(BindProcedures, AModuleThatIsNotLoadedLeavesTheSlotsAlone) {
    test::TestMachine machine;
    machine.Open();
    const FARPROC before = Exported("KERNEL32.DLL", "CloseHandle");
    FARPROC slot = before;
    const ProcedureBinding bindings[] = {{"DeleteFileA", &slot}, {nullptr, nullptr}};
    EXPECT_FALSE(BindProcedures("NOSUCH.DLL", bindings));
    EXPECT_EQ(slot, before);
}

TEST(BindProcedures, StopsAtTheFirstPairWithoutNameOrSlot) {
    test::TestMachine machine;
    machine.Open();
    FARPROC first = nullptr;
    FARPROC missing = Exported("KERNEL32.DLL", "CloseHandle");
    FARPROC afterEnd = nullptr;
    const ProcedureBinding bindings[] = {
        {"DeleteFileA", &first}, {"NoSuchFunction", &missing}, {"CloseHandle", nullptr}, {"CloseHandle", &afterEnd}};
    EXPECT_TRUE(BindProcedures("kernel32", bindings));
    EXPECT_EQ(first, Exported("KERNEL32.DLL", "DeleteFileA"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(afterEnd, nullptr);
}

}  // namespace
