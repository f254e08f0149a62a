// The computer's name and the clock, as a program on the machine reads them.
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/registry.h"

namespace {

std::string ComputerNameValue(const char* keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
    char name[MAX_PATH] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    LONG read = RegQueryValueExA(key, "ComputerName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? name : "";
}

// Windows keeps the name in the SYSTEM hive (the 9x family also in the settings of its network
// client) and hands it to every logon as COMPUTERNAME; an image whose hive lacks it still names
// the computer through its environment.
std::string ComputerName() {
    std::string name = ComputerNameValue("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName");
    const win32::MachineConfig& config = win32::CurrentMachine().Config();
    if (name.empty() && !config.version.IsNT()) name = ComputerNameValue("SYSTEM\\CurrentControlSet\\Services\\VxD\\VNETSUP");
    if (!name.empty()) return name;
    auto found = config.environment.find("COMPUTERNAME");
    return found == config.environment.end() ? std::string() : found->second;
}

}  // namespace

BOOL WINAPI GetComputerNameA(LPSTR buffer, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = ComputerName();
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    if (buffer == nullptr || name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", GetComputerNameA);

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime) {
    if (systemTime == nullptr) return;
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    systemTime->wYear = static_cast<WORD>(utc.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    systemTime->wDay = static_cast<WORD>(utc.tm_mday);
    systemTime->wHour = static_cast<WORD>(utc.tm_hour);
    systemTime->wMinute = static_cast<WORD>(utc.tm_min);
    systemTime->wSecond = static_cast<WORD>(utc.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(milliseconds);
}

WIN32_EXPORT("KERNEL32.DLL", GetSystemTime);
