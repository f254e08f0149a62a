// The maker's driver as the program meets it: every request it receives is journalled with its
// bytes, and it answers with the status word and length that machine.json gives.
#include "kernel32/Devices.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kernel32/Exports.h"
#include "kernel32/Handles.h"
#include "machine/Machine.h"
#include "machine/NoCase.h"
#include "win32/errors.h"
#include "win32/kernel32.h"

namespace win32 {
namespace {

struct DeviceObject : KernelObject {
    explicit DeviceObject(std::string name) : name(std::move(name)) {}
    std::string name;
};

const ResidentDriverConfig* MachineDriver() {
    if (!HasCurrentMachine()) return nullptr;
    const std::optional<ResidentScannerConfig>& product = CurrentMachine().Config().residentScanner;
    return product && product->driver ? &*product->driver : nullptr;
}

std::string HexBytes(const void* buffer, DWORD size) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::string text;
    text.reserve(size * 2u);
    for (DWORD i = 0; buffer != nullptr && i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

}  // namespace

HANDLE OpenDevicePath(const std::string& path) {
    const ResidentDriverConfig* driver = MachineDriver();
    std::string name = path.substr(4);
    if (driver == nullptr || !EqualNoCase(name, driver->name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = NewHandle(std::make_unique<DeviceObject>(driver->name));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

}  // namespace win32

using namespace win32;

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                            DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    KernelObject* object = LookupHandle(device);
    auto* opened = dynamic_cast<DeviceObject*>(object);
    if (opened == nullptr) {
        SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The NT family needs a place for the count of a call that completes at once.
    if (bytesReturned == nullptr && overlapped == nullptr && CurrentMachine().Config().version.IsNT()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CurrentMachine().Record({{"event", "DeviceIoControl"},
                             {"device", opened->name},
                             {"controlCode", controlCode},
                             {"input", HexBytes(inBuffer, inBufferSize)},
                             {"outputSize", outBufferSize}});
    const ResidentDriverConfig* driver = MachineDriver();
    if (driver == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (driver->refusal != 0) {
        SetLastError(driver->refusal);
        return FALSE;
    }
    DWORD returned = 0;
    if (outBuffer != nullptr && outBufferSize != 0) {
        // The status word, then zeros, up to the length the driver claims and never past the buffer.
        unsigned char reply[4];
        std::memcpy(reply, &driver->status, sizeof reply);
        DWORD written = std::min(outBufferSize, driver->replyLength);
        auto* out = static_cast<unsigned char*>(outBuffer);
        for (DWORD i = 0; i < written; ++i) out[i] = i < sizeof reply ? reply[i] : 0;
        returned = driver->replyLength;
    }
    if (bytesReturned != nullptr) *bytesReturned = returned;
    return TRUE;
}

WIN32_EXPORT("KERNEL32.DLL", DeviceIoControl);
