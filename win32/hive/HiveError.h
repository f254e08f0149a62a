// Failures of hive files, each naming the file and saying what is wrong with it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace win32::hive {

// What kind of failure a caller has to report: the Win32 layer turns each kind into its own
// error code, a person reads the message.
enum class HiveFault {
    NotAHive,  // the file is missing, unreadable or not in the regf format
    Corrupt,   // the hive opened but a structure inside it is damaged
    ReadOnly,  // a write to a hive that was opened for reading only
    PendingLog,  // a write to a hive whose transaction log holds changes that are not in it yet
    System,    // the host refused an operation (see Errno())
};

class HiveError : public std::runtime_error {
public:
    HiveError(HiveFault fault, int errnoValue, const std::filesystem::path& file, const std::string& detail);

    HiveFault Fault() const { return fault_; }
    int Errno() const { return errno_; }
    const std::filesystem::path& File() const { return file_; }

private:
    HiveFault fault_;
    int errno_;
    std::filesystem::path file_;
};

// The hive fault that an errno left by hivex stands for: hivex reports damaged structures with
// ENOTSUP, EFAULT, ELOOP, ERANGE, EINVAL, EOVERFLOW and its missing-key code, and writes to a
// read-only handle with EROFS.
HiveFault FaultOfHivexErrno(int errnoValue);

}  // namespace win32::hive
