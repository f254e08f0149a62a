// Framed commands to a kernel-mode driver: each command goes as one ChannelRequest under one I/O
// control code, and the driver answers with a 4-byte status word. Failures are results with the
// reason in the thread's last-error value, from the channel's own range or the system's.
#pragma once

#include <string>

#include "win32api.h"

// FILE_DEVICE_UNKNOWN, function 0xAA1, METHOD_NEITHER, any access: the driver reaches the
// caller's buffers itself at the addresses of the request.
constexpr DWORD ChannelCommandCode = 0x222A87;

constexpr DWORD kChannelSuccess = 0xF000;
// Neither NT family nor Windows 9x, or a reply that is not exactly one status word.
constexpr DWORD kChannelUnsupported = 0xF001;
constexpr DWORD kChannelInvalidArgument = 0xF003;
// Open was not called, or failed before it built the device path.
constexpr DWORD kChannelNoDevicePath = 0xF007;

// 1 for the NT family, 3 for Windows 9x, 2 otherwise (Win32s).
int GetPlatformKind();

class DriverChannel {
public:
    DriverChannel() = default;
    ~DriverChannel();
    DriverChannel(const DriverChannel&) = delete;
    DriverChannel& operator=(const DriverChannel&) = delete;

    // Opens "\\.\<deviceName>" once and keeps it open; true when the device handle is valid.
    bool Open(const char* deviceName);
    // Sends one command on a handle of its own; true when the driver answered kChannelSuccess.
    bool SendCommand(DWORD controlCode, DWORD commandCode, const void* input, DWORD inputLength, void* output,
                     DWORD outputLength, DWORD* returnedLength);

private:
    std::string devicePath_;  // empty until Open builds it
    HANDLE device_ = INVALID_HANDLE_VALUE;
};
