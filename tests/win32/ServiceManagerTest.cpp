// The service control manager of a machine image: its services from the SYSTEM hive with their
// state from machine.json, the size protocol of the enumeration, stopping (the service's process
// ends and lets its file go), deletion at the end of the run, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "processes/ServiceMachine.h"
#include "machine/Machine.h"
#include "win32/image.h"
#include "win32api.h"

namespace {

using nlohmann::json;

constexpr DWORD kAllTypes = SERVICE_WIN32 | SERVICE_DRIVER;

struct Listed {
    std::string name;
    std::string displayName;
    DWORD state;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> Entries(const ENUM_SERVICE_STATUSA* services, DWORD count) {
    std::vector<Listed> listed;
    for (DWORD i = 0; i < count; ++i)
        listed.push_back({services[i].lpServiceName, services[i].lpDisplayName, services[i].ServiceStatus.dwCurrentState});
    return listed;
}

class ServiceManager : public testing::Test {
protected:
    void SetUp() override {
        test::DescribeServiceMachine(machine_);
        machine_.Open();
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE | DELETE);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        if (manager_ != nullptr) CloseServiceHandle(manager_);
    }

    test::TestMachine machine_;
    SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceManager, ListsInPiecesThroughTheSizeProtocol) {
    DWORD needed = 0, returned = 7, resume = 0;
    EXPECT_FALSE(EnumServicesStatusA(manager_, kAllTypes, SERVICE_STATE_ALL, nullptr, 0, &needed, &returned, &resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(resume, 0u);
    const DWORD texts = sizeof "Spooler" + sizeof "Print Spooler" + sizeof "tolvdrv" + sizeof "Tolvane Filter" +
                        sizeof "TolvOld" + sizeof "Tolvane Old" + sizeof "TolvSvc" + sizeof "Tolvane Helper";
    EXPECT_EQ(needed, 4 * sizeof(ENUM_SERVICE_STATUSA) + texts);

    // Room for two records and their texts: the rest follows from the resume point.
    std::vector<ENUM_SERVICE_STATUSA> buffer(8);
    DWORD twoEntries = 2 * sizeof(ENUM_SERVICE_STATUSA) + sizeof "Spooler" + sizeof "Print Spooler" +
                       sizeof "tolvdrv" + sizeof "Tolvane Filter";
    EXPECT_FALSE(EnumServicesStatusA(manager_, kAllTypes, SERVICE_STATE_ALL, buffer.data(), twoEntries, &needed,
                                     &returned, &resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(Entries(buffer.data(), returned),
              (std::vector<Listed>{{"Spooler", "Print Spooler", SERVICE_RUNNING},
                                   {"tolvdrv", "Tolvane Filter", SERVICE_RUNNING}}));
    EXPECT_EQ(resume, 2u);
    EXPECT_EQ(needed, 2 * sizeof(ENUM_SERVICE_STATUSA) + sizeof "TolvOld" + sizeof "Tolvane Old" +
                          sizeof "TolvSvc" + sizeof "Tolvane Helper");

    ASSERT_TRUE(EnumServicesStatusA(manager_, kAllTypes, SERVICE_STATE_ALL, buffer.data(),
                                    static_cast<DWORD>(buffer.size() * sizeof buffer[0]), &needed, &returned, &resume));
    EXPECT_EQ(Entries(buffer.data(), returned),
              (std::vector<Listed>{{"TolvOld", "Tolvane Old", SERVICE_STOPPED},
                                   {"TolvSvc", "Tolvane Helper", SERVICE_RUNNING}}));
    EXPECT_EQ(resume, 0u);
}

TEST_F(ServiceManager, SelectsByTypeAndState) {
    std::vector<ENUM_SERVICE_STATUSA> buffer(8);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof buffer[0]), needed = 0, returned = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager_, SERVICE_DRIVER, SERVICE_STATE_ALL, buffer.data(), size, &needed,
                                    &returned, nullptr));
    EXPECT_EQ(Entries(buffer.data(), returned), (std::vector<Listed>{{"tolvdrv", "Tolvane Filter", SERVICE_RUNNING}}));
    ASSERT_TRUE(EnumServicesStatusA(manager_, SERVICE_WIN32, SERVICE_INACTIVE, buffer.data(), size, &needed,
                                    &returned, nullptr));
    EXPECT_EQ(Entries(buffer.data(), returned), (std::vector<Listed>{{"TolvOld", "Tolvane Old", SERVICE_STOPPED}}));
    EXPECT_FALSE(EnumServicesStatusA(manager_, 0x40, SERVICE_STATE_ALL, buffer.data(), size, &needed, &returned,
                                     nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The service's process ends and its file can then be deleted; a second stop finds it stopped.
TEST_F(ServiceManager, StoppingEndsTheServiceProcess) {
    SC_HANDLE service = OpenServiceA(manager_, "TOLVSVC", SERVICE_STOP);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(DeleteFileA(test::kServiceProcessImage));

    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, test::kServiceProcessId), nullptr);
    EXPECT_TRUE(DeleteFileA(test::kServiceProcessImage));
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    CloseServiceHandle(service);

    std::vector<json> stops;
    for (const json& entry : machine_.Journal())
        if (entry["event"] == "ControlService") stops.push_back(entry);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["service"], "TolvSvc");
    EXPECT_EQ(stops[0]["pid"], test::kServiceProcessId);
}

TEST_F(ServiceManager, RefusesWhatTheHandleDoesNotGrant) {
    EXPECT_EQ(OpenServiceA(manager_, "NoSuchService", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    // A key without a Type value is no service.
    EXPECT_EQ(OpenServiceA(manager_, "Tcpip", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    SC_HANDLE service = OpenServiceA(manager_, "Spooler", SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status = {};
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_FALSE(CloseServiceHandle(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A marked service leaves the SYSTEM hive when the run ends, unless it still runs.
TEST_F(ServiceManager, DeletedServicesLeaveTheHiveAtTheEndOfTheRunOnceStopped) {
    for (const char* name : {"TolvOld", "Spooler"}) {
        SC_HANDLE service = OpenServiceA(manager_, name, DELETE);
        ASSERT_NE(service, nullptr);
        EXPECT_TRUE(DeleteService(service));
        EXPECT_FALSE(DeleteService(service));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager_);
    manager_ = nullptr;
    EXPECT_EQ(win32::CloseMachineImage(), "");

    machine_.Open();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\TolvOld", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Spooler", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(ServiceManagerRefusals, ComeFromMachineJson) {
    test::TestMachine machine;
    test::DescribeServiceMachine(machine, {{"TolvSvc", {{"deny", {"DELETE"}}}}});
    machine.Description()["serviceManagerDenied"] = true;
    machine.Open();
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    win32::CurrentMachine().MutableConfig().services.denied = false;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OpenServiceA(manager, "TolvSvc", DELETE | SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SC_HANDLE stopOnly = OpenServiceA(manager, "TolvSvc", SERVICE_STOP);
    EXPECT_NE(stopOnly, nullptr);
    CloseServiceHandle(stopOnly);
    CloseServiceHandle(manager);
}

TEST(ServiceManagerDescription, RefusesAMalformedServiceEntry) {
    test::TestMachine machine;
    test::DescribeServiceMachine(machine, {{"Spooler", {{"deny", {"SERVICE_FLY"}}}}});
    EXPECT_THROW(machine.Open(), std::runtime_error);
}

TEST(CreateProcessOnAnImage, IsRecordedAndRunsNothing) {
    test::TestMachine machine;
    machine.Open();
    char commandLine[] = "C:\\WINDOWS\\explorer.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                               &startup, &process));
    EXPECT_EQ(process.hProcess, nullptr);
    std::vector<json> journal = machine.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["event"], "CreateProcess");
    EXPECT_EQ(journal[0]["commandLine"], "C:\\WINDOWS\\explorer.exe");
    EXPECT_EQ(journal[0]["creationFlags"], NORMAL_PRIORITY_CLASS);
}

}  // namespace
