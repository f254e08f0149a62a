// Reading a hive file once and checking it whole, so that a person is told precisely why a file
// cannot be opened as a hive before hivex (which only leaves an errno) is given it, and so that
// hivex is given the very file that was checked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace win32::hive {

// Which file a hive was read from (st_dev, st_ino).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// A hive file opened once, never through a link and only as a regular file, and read whole
// through that descriptor, which stays open: hivex, which opens files only by name, is given the
// descriptor's own name, so that a link or another file put in the hive's place after its check
// is never read.
class CheckedHive {
public:
    // Throws HiveError (HiveFault::NotAHive) naming the file when it is missing, unreadable, a
    // link, not a regular file, too small, without the regf signature, of another format version
    // or with a damaged base block, or when a structure inside the hive is damaged (see
    // HiveStructure.h).
    static CheckedHive Read(const std::filesystem::path& file);

    CheckedHive(CheckedHive&& other) noexcept;
    CheckedHive& operator=(CheckedHive&&) = delete;
    CheckedHive(const CheckedHive&) = delete;
    CheckedHive& operator=(const CheckedHive&) = delete;
    ~CheckedHive();

    const FileIdentity& Identity() const { return identity_; }
    // The name under which this process opens the same file again (in /proc/self/fd).
    std::string DescriptorName() const;
    // Whether the file holds other bytes now than those that were checked: a writer changed it in
    // place while it was read.
    bool Changed() const;
    // Why Windows has changes of this hive that are not in the file (see PendingLog.h); empty when
    // it has none.
    const std::string& PendingLog() const { return pendingLog_; }

private:
    CheckedHive(int fd, FileIdentity identity, std::vector<std::uint8_t> bytes, std::string pendingLog);

    int fd_;
    FileIdentity identity_;
    std::vector<std::uint8_t> bytes_;
    std::string pendingLog_;
};

}  // namespace win32::hive
