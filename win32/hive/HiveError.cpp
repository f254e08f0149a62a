#include "hive/HiveError.h"

#include <cerrno>

#include <hivex.h>

namespace win32::hive {

HiveError::HiveError(HiveFault fault, int errnoValue, const std::filesystem::path& file,
                     const std::string& detail)
    : std::runtime_error("registry hive " + file.string() + ": " + detail),
      fault_(fault),
      errno_(errnoValue),
      file_(file) {}

HiveFault FaultOfHivexErrno(int errnoValue) {
    switch (errnoValue) {
    case ENOTSUP:
    case EFAULT:
    case ELOOP:
    case ERANGE:
    case EINVAL:
    case EOVERFLOW:
    case HIVEX_NO_KEY:
        return HiveFault::Corrupt;
    case EROFS:
        return HiveFault::ReadOnly;
    default:
        return HiveFault::System;
    }
}

}  // namespace win32::hive
