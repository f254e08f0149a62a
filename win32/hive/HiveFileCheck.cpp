#include "hive/HiveFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "hive/BaseBlock.h"
#include "hive/HiveError.h"
#include "hive/HiveStructure.h"
#include "hive/PendingLog.h"
#include "hive/RegularFile.h"

namespace win32::hive {
namespace {

constexpr std::size_t kBaseBlockSize = 0x1000;
// A base block and at least one hive bin.
constexpr std::size_t kSmallestHive = 0x2000;

[[noreturn]] void Reject(const std::filesystem::path& file, int errnoValue, const std::string& detail) {
    throw HiveError(HiveFault::NotAHive, errnoValue, file, detail);
}

// Closes a descriptor that nothing has taken over yet.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ != -1) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The descriptor of `file`, opened as the layer opens every file it reads: a link, folder or
// special file is refused with the words of EntryProblem, each with the errno the registry
// functions turn into Windows' answer.
int OpenHiveFile(const std::filesystem::path& file) {
    std::string problem;
    const int fd = OpenRegularFile(AT_FDCWD, file.string(), O_RDONLY, problem);
    if (fd != -1) return fd;
    const int error = errno;
    struct stat entry {};
    if (lstat(file.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
        const int refusal = S_ISLNK(entry.st_mode) ? EACCES : S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
        Reject(file, refusal, "the file " + EntryProblem(entry));
    }
    if (error == ENOENT) Reject(file, error, "the file does not exist");
    if (error == EACCES) Reject(file, error, "the file cannot be read (permission denied)");
    Reject(file, error, "the file " + problem);
}

}  // namespace

CheckedHive CheckedHive::Read(const std::filesystem::path& file) {
    FileDescriptor fd(OpenHiveFile(file));
    struct stat status {};
    if (fstat(fd.Get(), &status) == -1) {
        Reject(file, errno, std::string("the file cannot be examined: ") + std::strerror(errno));
    }
    if (static_cast<std::size_t>(status.st_size) < kSmallestHive) {
        Reject(file, EINVAL, "the file is too small to be a registry hive (" + std::to_string(status.st_size) +
                                 " bytes; a hive has at least " + std::to_string(kSmallestHive) + ")");
    }

    // The whole file: hivex reads it whole too, and every cell it may reach is checked below.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Reject(file, errno, std::string("the file cannot be read: ") + std::strerror(errno));
        if (n == 0) Reject(file, EIO, "the file ended before its size while it was read");
        got += static_cast<std::size_t>(n);
    }
    std::array<std::uint8_t, kBaseBlockSize> block{};
    std::memcpy(block.data(), bytes.data(), block.size());

    if (std::memcmp(block.data(), "regf", 4) != 0) {
        Reject(file, EINVAL, "the file is not a registry hive (it does not start with the signature \"regf\")");
    }
    const std::uint32_t major = Get32(block, 0x14);
    if (major != 1) {
        Reject(file, EINVAL, "unknown hive format version " + std::to_string(major) + "." +
                                 std::to_string(Get32(block, 0x18)) + " (Windows writes version 1)");
    }
    if (BaseBlockChecksum(block) != Get32(block, kBaseBlockChecksumOffset)) {
        Reject(file, EINVAL, "the hive header is damaged (its checksum does not match)");
    }
    if (const std::optional<std::string> damage = FindHiveDamage(bytes)) {
        Reject(file, EINVAL, "the hive is damaged: " + *damage);
    }
    std::string pendingLog = PendingLogOf(file, bytes);
    return CheckedHive(fd.Release(), FileIdentity{status.st_dev, status.st_ino}, std::move(bytes), std::move(pendingLog));
}

CheckedHive::CheckedHive(int fd, FileIdentity identity, std::vector<std::uint8_t> bytes, std::string pendingLog)
    : fd_(fd), identity_(identity), bytes_(std::move(bytes)), pendingLog_(std::move(pendingLog)) {}

CheckedHive::CheckedHive(CheckedHive&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      identity_(other.identity_),
      bytes_(std::move(other.bytes_)),
      pendingLog_(std::move(other.pendingLog_)) {}

CheckedHive::~CheckedHive() {
    if (fd_ != -1) close(fd_);
}

std::string CheckedHive::DescriptorName() const { return "/proc/self/fd/" + std::to_string(fd_); }

bool CheckedHive::Changed() const {
    struct stat status {};
    if (fstat(fd_, &status) == -1 || static_cast<std::size_t>(status.st_size) != bytes_.size()) return true;
    std::array<std::uint8_t, 65536> chunk{};
    for (std::size_t at = 0; at < bytes_.size();) {
        const std::size_t wanted = std::min(chunk.size(), bytes_.size() - at);
        const ssize_t n = pread(fd_, chunk.data(), wanted, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(chunk.data(), bytes_.data() + at, static_cast<std::size_t>(n)) != 0) return true;
        at += static_cast<std::size_t>(n);
    }
    return false;
}

}  // namespace win32::hive
