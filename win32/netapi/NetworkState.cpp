#include "netapi/NetworkState.h"

#include <fstream>
#include <stdexcept>

#include "hive/AtomicFile.h"
#include "hive/TextEncoding.h"
#include "kernel32/Exports.h"
#include "machine/Machine.h"
#include "win32/allocation.h"
#include "win32/errors.h"

namespace win32 {
namespace {

bool Described() { return HasCurrentMachine() && CurrentMachine().Config().document.is_object(); }

}  // namespace

NET_API_STATUS NetworkServicesAnswer(const WCHAR* serverName) {
    if (serverName != nullptr && serverName[0] != u'\0') return NERR_InvalidComputer;
    return Described() ? NERR_Success : static_cast<NET_API_STATUS>(RPC_S_SERVER_UNAVAILABLE);
}

NET_API_STATUS NetworkServicesAnswer(const char* serverName) {
    if (serverName != nullptr && serverName[0] != '\0') return NERR_InvalidComputer;
    return Described() ? NERR_Success : static_cast<NET_API_STATUS>(RPC_S_SERVER_UNAVAILABLE);
}

const NetworkConfig& Network() { return CurrentMachine().Config().network; }

NET_API_STATUS ChangeNetwork(const std::function<NET_API_STATUS(NetworkConfig&)>& change) {
    Machine& machine = CurrentMachine();
    NetworkConfig changed = machine.Config().network;
    const NET_API_STATUS status = change(changed);
    if (status != NERR_Success) return status;
    nlohmann::json document = machine.Config().document;
    WriteNetworkConfig(changed, document);
    try {
        hive::ReplaceFileAtomically(machine.Root() / "machine.json", [&](const std::filesystem::path& temporary) {
            std::ofstream out(temporary, std::ios::binary);
            out << document.dump(2) << '\n';
            out.close();
            if (!out) throw std::runtime_error(temporary.string() + ": cannot be written");
        });
    } catch (const std::exception&) {
        return ERROR_CANTWRITE;
    }
    machine.MutableConfig().document = std::move(document);
    machine.MutableConfig().network = std::move(changed);
    return NERR_Success;
}

std::string NarrowName(const WCHAR* text) {
    std::u16string_view wide = text == nullptr ? std::u16string_view() : std::u16string_view(text);
    return hive::Utf16ToUtf8(wide);
}

BYTE* NetBlock(size_t size) { return static_cast<BYTE*>(LocalAlloc(LPTR, size)); }

}  // namespace win32

using namespace win32;

NET_API_STATUS WINAPI NetApiBufferFree(LPVOID buffer) {
    LocalFree(buffer);
    return NERR_Success;
}

WIN32_EXPORT("NETAPI32.DLL", NetApiBufferFree);
