// The late-bound system functions: binding on first call, the stand-ins, the exception for a
// function that is missing, and the Windows NT 4 emulation of OpenThread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "machine/Machine.h"
#include "platform/DynamicFunctions.h"
#include "support/TestMachine.h"

namespace {

FARPROC Exported(const char* module, const char* name) { return GetProcAddress(GetModuleHandleA(module), name); }

template <typename Pointer>
FARPROC AddressIn(Pointer slot) {
    FARPROC address;
    std::memcpy(&address, &slot, sizeof address);
    return address;
}

void MarkMissing(const std::vector<std::string>& names) {
    win32::CurrentMachine().MutableConfig().document["missingFunctions"] = names;
}

TEST(DynamicFunctions, FirstCallBindsTheSlotAndLaterCallsDoNotLookTheNameUpAgain) {
    test::TestMachine machine;
    machine.Open();
    ASSERT_EQ(AddressIn(DynamicFunctionSlots.CloseHandle), AddressIn(DynamicBindingEntries.CloseHandle));

    HANDLE first = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(DynamicFunctionSlots.CloseHandle(first));
    EXPECT_EQ(AddressIn(DynamicFunctionSlots.CloseHandle), Exported("KERNEL32.DLL", "CloseHandle"));
    EXPECT_EQ(Kernel32Dll.Handle, GetModuleHandleA("KERNEL32.DLL"));

    // From now on the name cannot be found: only a call that does not look it up still works.
    MarkMissing({"CloseHandle"});
    ASSERT_EQ(Exported("KERNEL32.DLL", "CloseHandle"), nullptr);
    HANDLE second = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    EXPECT_TRUE(DynamicFunctionSlots.CloseHandle(second));
    EXPECT_FALSE(DynamicFunctionSlots.CloseHandle(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(DynamicFunctions, AMissingFunctionWithoutStandInThrowsItsName) {
    test::TestMachine machine;
    machine.Open();
    MarkMissing({"GetCurrentThreadId"});
    try {
        DynamicFunctionSlots.GetCurrentThreadId();
        FAIL() << "no exception";
    } catch (_dynamic_dll_exception* missing) {
        EXPECT_STREQ(missing->FunctionName, "GetCurrentThreadId");
        delete missing;
    }
    // Still unbound, so every call looks again and fails again; an untyped catch takes it too.
    EXPECT_EQ(AddressIn(DynamicFunctionSlots.GetCurrentThreadId), AddressIn(DynamicBindingEntries.GetCurrentThreadId));
    try {
        DynamicFunctionSlots.GetCurrentThreadId();
        FAIL() << "no exception";
    } catch (void* missing) {
        EXPECT_STREQ(static_cast<_dynamic_dll_exception*>(missing)->FunctionName, "GetCurrentThreadId");
        delete static_cast<_dynamic_dll_exception*>(missing);
    }
}

TEST(DynamicFunctions, ResolveStoresTheAddressItReturns) {
    test::TestMachine machine;
    machine.Open();
    FARPROC slot = nullptr;
    FARPROC address = ResolveDynamicFunction(Advapi32Dll, "EqualSid", &slot, nullptr);
    EXPECT_EQ(address, Exported("ADVAPI32.DLL", "EqualSid"));
    EXPECT_EQ(slot, address);
}

// A stand-in is chosen only when the function is missing, fails as the function fails, and
// stays chosen: once the function can be found again, the slot still fails.
struct StandInCase {
    const char* name;
    const char* function;
    std::function<bool()> callFails;  // true when the call failed the way the stand-in fails
};

void PrintTo(const StandInCase& c, std::ostream* out) { *out << c.name; }

class StandIns : public testing::TestWithParam<StandInCase> {};

TEST_P(StandIns, FailWithCallNotImplementedAndKeepFailing) {
    const StandInCase& c = GetParam();
    test::TestMachine machine;
    machine.Description()["windows"] = {{"platform", "NT"}, {"major", 5}, {"minor", 0}, {"build", 2195}};
    machine.Open();
    MarkMissing({c.function});
    for (int call = 0; call < 2; ++call) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(c.callFails()) << "call " << call;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)) << "call " << call;
        MarkMissing({});
    }
}

HANDLE OpenedToken(BOOL (*open)(PHANDLE)) {
    HANDLE token = nullptr;
    return open(&token) ? nullptr : token;
}

INSTANTIATE_TEST_SUITE_P(
    Functions, StandIns,
    testing::Values(
        StandInCase{"GetTokenInformation", "GetTokenInformation",
                    [] {
                        DWORD size = 0;
                        return !DynamicFunctionSlots.GetTokenInformation(GetCurrentProcess(), TokenGroups, nullptr, 0,
                                                                         &size);
                    }},
        StandInCase{"OpenProcessToken", "OpenProcessToken",
                    [] {
                        HANDLE token = OpenedToken([](PHANDLE out) {
                            return DynamicFunctionSlots.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, out);
                        });
                        return token == INVALID_HANDLE_VALUE &&
                               !DynamicFunctionSlots.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, nullptr);
                    }},
        StandInCase{"OpenThreadToken", "OpenThreadToken",
                    [] {
                        HANDLE token = OpenedToken([](PHANDLE out) {
                            return DynamicFunctionSlots.OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, out);
                        });
                        return token == INVALID_HANDLE_VALUE &&
                               !DynamicFunctionSlots.OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, nullptr);
                    }},
        StandInCase{"OpenSCManagerA", "OpenSCManagerA",
                    [] { return DynamicFunctionSlots.OpenSCManagerA(nullptr, nullptr, 0xF003F) == nullptr; }},
        StandInCase{"CreateToolhelp32Snapshot", "CreateToolhelp32Snapshot",
                    [] { return DynamicFunctionSlots.CreateToolhelp32Snapshot(0x2, 0) == INVALID_HANDLE_VALUE; }},
        StandInCase{"MoveFileExA", "MoveFileExA",
                    [] {
                        return !DynamicFunctionSlots.MoveFileExA("C:\\old.txt", "C:\\new.txt",
                                                                 MOVEFILE_REPLACE_EXISTING);
                    }},
        StandInCase{"OpenThreadOnWindows2000", "OpenThread",
                    [] { return DynamicFunctionSlots.OpenThread(0x1F03FF, FALSE, 1234) == nullptr; }},
        StandInCase{"RegFlushKey", "RegFlushKey",
                    [] { return DynamicFunctionSlots.RegFlushKey(HKEY_LOCAL_MACHINE) == ERROR_CALL_NOT_IMPLEMENTED; }}),
    [](const testing::TestParamInfo<StandInCase>& info) { return info.param.name; });

TEST(DynamicFunctions, OpenThreadFailsOnWindows98WithoutAKernelToEmulateOver) {
    test::TestMachine machine;
    machine.Description()["windows"] = {{"platform", "9x"}, {"major", 4}, {"minor", 10}};
    machine.Open();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x1F03FF, FALSE, 1234), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

// NtOpenThread of a Windows NT 4 system, as the emulation calls it.
struct NtOpenThreadCall {
    ACCESS_MASK access = 0;
    OBJECT_ATTRIBUTES attributes{};
    CLIENT_ID client{};
    int calls = 0;
};
NtOpenThreadCall LastCall;
NTSTATUS NextStatus = STATUS_SUCCESS;

NTSTATUS NTAPI RecordingNtOpenThread(PHANDLE thread, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                     PCLIENT_ID client) {
    ++LastCall.calls;
    LastCall.access = access;
    LastCall.attributes = *attributes;
    LastCall.client = *client;
    if (NextStatus == STATUS_SUCCESS) *thread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7A4));
    return NextStatus;
}

class Nt4OpenThread : public testing::Test {
protected:
    void SetUp() override {
        machine_.Description()["windows"] = {{"platform", "NT"}, {"major", 4}, {"minor", 0}, {"build", 1381}};
        machine_.Open();
        DynamicFunctionSlots.NtOpenThread = RecordingNtOpenThread;
        LastCall = {};
    }
    test::TestMachine machine_;
};

TEST_F(Nt4OpenThread, PassesTheThreadIdAndInheritanceToNtOpenThread) {
    NextStatus = STATUS_SUCCESS;
    EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x0002, TRUE, 0x5C8), reinterpret_cast<HANDLE>(0x7A4));
    EXPECT_EQ(LastCall.access, 0x0002u);
    EXPECT_EQ(LastCall.attributes.Length, sizeof(OBJECT_ATTRIBUTES));
    EXPECT_EQ(LastCall.attributes.Attributes, static_cast<ULONG>(OBJ_INHERIT));
    EXPECT_EQ(LastCall.attributes.RootDirectory, nullptr);
    EXPECT_EQ(LastCall.attributes.ObjectName, nullptr);
    EXPECT_EQ(LastCall.attributes.SecurityDescriptor, nullptr);
    EXPECT_EQ(LastCall.attributes.SecurityQualityOfService, nullptr);
    EXPECT_EQ(LastCall.client.UniqueProcess, nullptr);
    EXPECT_EQ(LastCall.client.UniqueThread, reinterpret_cast<HANDLE>(0x5C8));

    DynamicFunctionSlots.OpenThread(0x0040, FALSE, 0x5CC);
    EXPECT_EQ(LastCall.calls, 2);
    EXPECT_EQ(LastCall.attributes.Attributes, 0u);
}

TEST_F(Nt4OpenThread, AFailedStatusBecomesItsWin32Error) {
    const std::pair<NTSTATUS, DWORD> cases[] = {{STATUS_INVALID_CID, ERROR_INVALID_PARAMETER},
                                                {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED}};
    for (const auto& [status, error] : cases) {
        NextStatus = status;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(DynamicFunctionSlots.OpenThread(0x0002, FALSE, 0x5C8), nullptr);
        EXPECT_EQ(GetLastError(), error) << std::hex << status;
        EXPECT_EQ(GetLastError(), RtlNtStatusToDosError(status));
    }
}

}  // namespace
