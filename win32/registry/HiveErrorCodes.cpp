#include "registry/HiveErrorCodes.h"

#include <cerrno>

#include "win32/errors.h"

namespace win32 {
namespace {

LONG Win32ErrorOfErrno(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

}  // namespace

LONG Win32ErrorOf(const hive::HiveError& error) {
    switch (error.Fault()) {
    case hive::HiveFault::NotAHive:
        if (error.Errno() == ENOENT || error.Errno() == EACCES || error.Errno() == EISDIR) {
            return Win32ErrorOfErrno(error.Errno());
        }
        return ERROR_NOT_REGISTRY_FILE;
    case hive::HiveFault::Corrupt:
        return ERROR_REGISTRY_CORRUPT;
    case hive::HiveFault::ReadOnly:
        return ERROR_ACCESS_DENIED;
    // The hive's file cannot take the write: Windows must replay its log into it first.
    case hive::HiveFault::PendingLog:
        return ERROR_REGISTRY_IO_FAILED;
    case hive::HiveFault::System:
        return Win32ErrorOfErrno(error.Errno());
    }
    return ERROR_REGISTRY_IO_FAILED;
}

}  // namespace win32
