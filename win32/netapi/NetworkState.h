// What the netapi32 and svrapi functions share: whether the machine answers them, its accounts and
// share descriptors, and the one way their changes reach machine.json.
#pragma once

#include <functional>
#include <string>

#include "machine/NetworkConfig.h"
#include "win32/netapi.h"

namespace win32 {

// The server and account services answer only on a described machine: a mounted system drive
// runs nothing. ERROR_SUCCESS, or the code the functions return instead.
NET_API_STATUS NetworkServicesAnswer(const WCHAR* serverName);
NET_API_STATUS NetworkServicesAnswer(const char* serverName);

const NetworkConfig& Network();

// Runs `change` on a copy of the machine's accounts and shares; when it returns NERR_Success the
// copy is written into machine.json, which is replaced whole, and only then kept. A description
// that cannot be written leaves both as they were (ERROR_CANTWRITE).
NET_API_STATUS ChangeNetwork(const std::function<NET_API_STATUS(NetworkConfig&)>& change);

// UTF-16 text of a caller as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string NarrowName(const WCHAR* text);

// A block for a caller, freed with NetApiBufferFree.
BYTE* NetBlock(size_t size);

}  // namespace win32
