#include "protection/DriverChannel.h"

#include <cstring>

#include "protection/ChannelRequest.h"

namespace {

constexpr int kNtFamily = 1;
constexpr int kWindows9x = 3;

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Windows 9x loads a dynamic virtual device on an open without a disposition; the request's own
// handle lets it unload again when it closes.
HANDLE OpenDevice(const std::string& path, int platform, DWORD flags9x) {
    if (platform == kNtFamily)
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    return CreateFileA(path.c_str(), 0, 0, nullptr, 0, flags9x, nullptr);
}

}  // namespace

int GetPlatformKind() {
    DWORD version = GetVersion();
    if ((version & 0x80000000u) == 0) return 1;
    return (version & 0xFF) > 3 ? 3 : 2;
}

DriverChannel::~DriverChannel() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
}

bool DriverChannel::Open(const char* deviceName) {
    if (deviceName == nullptr || deviceName[0] == '\0' || std::strpbrk(deviceName, "\\/") != nullptr)
        return Fail(kChannelInvalidArgument);
    devicePath_ = std::string("\\\\.\\") + deviceName;
    if (device_ == INVALID_HANDLE_VALUE) {
        int platform = GetPlatformKind();
        if (platform != kNtFamily && platform != kWindows9x) return Fail(kChannelUnsupported);
        device_ = OpenDevice(devicePath_, platform, 0);
    }
    return device_ != INVALID_HANDLE_VALUE;
}

bool DriverChannel::SendCommand(DWORD controlCode, DWORD commandCode, const void* input, DWORD inputLength,
                                void* output, DWORD outputLength, DWORD* returnedLength) {
    if (input == nullptr) inputLength = 0;
    else if (inputLength == 0) return Fail(kChannelInvalidArgument);
    if (output == nullptr) {
        outputLength = 0;
        returnedLength = nullptr;
    } else if (outputLength == 0 || returnedLength == nullptr) {
        return Fail(kChannelInvalidArgument);
    }
    // A truncated address would have the driver read or write someone else's memory.
    if (!FitsChannelRequest(input) || !FitsChannelRequest(output) || !FitsChannelRequest(returnedLength))
        return Fail(kChannelInvalidArgument);
    if (devicePath_.empty()) return Fail(kChannelNoDevicePath);
    int platform = GetPlatformKind();
    if (platform != kNtFamily && platform != kWindows9x) return Fail(kChannelUnsupported);
    HANDLE handle = OpenDevice(devicePath_, platform, FILE_FLAG_DELETE_ON_CLOSE);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ChannelRequest request = MakeChannelRequest(commandCode, input, inputLength, output, outputLength, returnedLength);
    DWORD status = 0;
    DWORD replied = 0;
    BOOL called = DeviceIoControl(handle, controlCode, &request, sizeof request, &status, sizeof status, &replied,
                                  nullptr);
    if (!called) status = GetLastError();
    CloseHandle(handle);
    if (!called) return Fail(status);
    if (replied != sizeof status) return Fail(kChannelUnsupported);
    if (status != kChannelSuccess) return Fail(status);
    return true;
}
