// The frame in which every command travels to the driver of the channel: eight little-endian
// 32-bit fields between two markers, 32 bytes whatever the build. The driver reads the caller's
// buffers itself at the addresses the frame carries.
#pragma once

#include <cstddef>

#include "win32api.h"

struct ChannelRequest {
    DWORD StartMarker;
    DWORD CommandCode;
    DWORD InputAddress;
    DWORD InputLength;
    DWORD OutputAddress;
    DWORD OutputLength;
    DWORD ReturnedLengthAddress;
    DWORD EndMarker;
};

static_assert(sizeof(ChannelRequest) == 32);
static_assert(offsetof(ChannelRequest, CommandCode) == 4);
static_assert(offsetof(ChannelRequest, InputAddress) == 8);
static_assert(offsetof(ChannelRequest, InputLength) == 12);
static_assert(offsetof(ChannelRequest, OutputAddress) == 16);
static_assert(offsetof(ChannelRequest, OutputLength) == 20);
static_assert(offsetof(ChannelRequest, ReturnedLengthAddress) == 24);
static_assert(offsetof(ChannelRequest, EndMarker) == 28);

constexpr DWORD kChannelStartMarker = 0x3E3E5352;
constexpr DWORD kChannelEndMarker = 0x3C3C5352;

// Whether the driver can be given this address in a 32-bit field: always in the 32-bit build; in
// the x86-64 build only below 4 GB.
bool FitsChannelRequest(const void* address);

// The one place where a request is filled. Addresses must fit the frame (FitsChannelRequest).
ChannelRequest MakeChannelRequest(DWORD commandCode, const void* input, DWORD inputLength, const void* output,
                                  DWORD outputLength, const DWORD* returnedLength);
