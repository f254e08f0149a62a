#include "protection/ChannelRequest.h"

namespace {

DWORD AddressField(const void* address) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(address)); }

}  // namespace

bool FitsChannelRequest(const void* address) { return reinterpret_cast<ULONG_PTR>(address) <= 0xFFFFFFFFu; }

ChannelRequest MakeChannelRequest(DWORD commandCode, const void* input, DWORD inputLength, const void* output,
                                  DWORD outputLength, const DWORD* returnedLength) {
    return ChannelRequest{kChannelStartMarker, commandCode, AddressField(input), inputLength,
                          AddressField(output), outputLength, AddressField(returnedLength), kChannelEndMarker};
}
