#include "hive/PendingLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "hive/BaseBlock.h"
#include "hive/RegularFile.h"

namespace win32::hive {
namespace {

// A log's base block is a copy of the hive's first sector.
constexpr std::size_t kSector = 512;
constexpr std::size_t kPrimarySequence = 4;
constexpr std::size_t kSecondarySequence = 8;
constexpr std::size_t kFileType = 0x1C;
constexpr std::size_t kBinsDataSize = 0x28;
constexpr std::size_t kClusteringFactor = 0x2C;
constexpr std::uint32_t kOldLogType = 1;
constexpr std::uint32_t kOldAlternateLogType = 2;
constexpr std::uint32_t kNewLogType = 6;
// A new-format entry: signature, size, flags, sequence number, bins data size, dirty page count,
// two hashes; then its page references and pages.
constexpr std::size_t kEntryHeaderSize = 40;
constexpr std::size_t kEntrySize = 4;
constexpr std::size_t kEntrySequence = 12;
constexpr std::size_t kEntryPageCount = 20;
// The largest log read whole; Windows keeps its logs far smaller.
constexpr off_t kLargestLog = off_t{1} << 30;
constexpr const char* kLogSuffixes[] = {".LOG", ".LOG1", ".LOG2"};

bool SoundBaseBlock(std::span<const std::uint8_t> log) {
    if (log.size() < kSector || !std::equal(log.begin(), log.begin() + 4, "regf")) return false;
    return BaseBlockChecksum(log) == Get32(log, kBaseBlockChecksumOffset);
}

// The log's sector, from the clustering factor of its base block: where its bitmap or its first
// entry begins.
std::size_t SectorOf(std::span<const std::uint8_t> log) {
    const std::uint32_t factor = Get32(log, kClusteringFactor);
    return kSector * std::clamp<std::uint32_t>(factor, 1, 8);
}

bool OldLogPending(std::span<const std::uint8_t> log, std::uint32_t hiveSequence) {
    const std::uint32_t sequence = Get32(log, kSecondarySequence);
    // A log whose own writing did not end is no log Windows replays.
    if (Get32(log, kPrimarySequence) != sequence || sequence <= hiveSequence) return false;
    const std::size_t bitmap = SectorOf(log);
    if (log.size() < bitmap + 4 || !std::equal(log.begin() + bitmap, log.begin() + bitmap + 4, "DIRT")) return false;
    const std::size_t pages = Get32(log, kBinsDataSize) / kSector;
    const std::size_t bytes = std::min((pages + 7) / 8, log.size() - bitmap - 4);
    return std::any_of(log.begin() + bitmap + 4, log.begin() + bitmap + 4 + bytes, [](std::uint8_t b) { return b != 0; });
}

bool NewLogPending(std::span<const std::uint8_t> log, std::uint32_t hiveSequence) {
    for (std::size_t at = SectorOf(log); at + kEntryHeaderSize <= log.size();) {
        if (!std::equal(log.begin() + at, log.begin() + at + 4, "HvLE")) return false;
        const std::uint32_t size = Get32(log, at + kEntrySize);
        if (size < kEntryHeaderSize || size % kSector != 0 || size > log.size() - at) return false;
        if (Get32(log, at + kEntrySequence) > hiveSequence && Get32(log, at + kEntryPageCount) != 0) return true;
        at += size;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> ReadWhole(int folder, const std::string& name) {
    std::string problem;
    const int fd = OpenRegularFile(folder, name, O_RDONLY, problem);
    if (fd == -1) return std::nullopt;
    struct stat status {};
    std::optional<std::vector<std::uint8_t>> bytes;
    if (fstat(fd, &status) == 0 && status.st_size <= kLargestLog) {
        bytes.emplace(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes->resize(got);
    }
    close(fd);
    return bytes;
}

bool IsLogOf(const std::string& name, const std::string& hiveName) {
    return std::any_of(std::begin(kLogSuffixes), std::end(kLogSuffixes), [&](const char* suffix) {
        const std::string wanted = hiveName + suffix;
        return name.size() == wanted.size() && strcasecmp(name.c_str(), wanted.c_str()) == 0;
    });
}

}  // namespace

bool WriteInProgress(std::span<const std::uint8_t> hive) {
    return hive.size() >= kSector && Get32(hive, kPrimarySequence) != Get32(hive, kSecondarySequence);
}

bool LogHoldsPendingChanges(std::span<const std::uint8_t> log, std::uint32_t hiveSequence) {
    if (!SoundBaseBlock(log)) return false;
    const std::uint32_t type = Get32(log, kFileType);
    if (type == kOldLogType || type == kOldAlternateLogType) return OldLogPending(log, hiveSequence);
    if (type == kNewLogType) return NewLogPending(log, hiveSequence);
    return false;
}

std::string PendingLogOf(const std::filesystem::path& file, std::span<const std::uint8_t> hive) {
    if (WriteInProgress(hive)) return "its header says a write to it was in progress";
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder == -1) return {};
    const int listed = dup(folder);
    DIR* listing = listed == -1 ? nullptr : fdopendir(listed);
    if (listing == nullptr && listed != -1) close(listed);
    std::vector<std::string> logs;
    if (listing != nullptr) {
        const std::string hiveName = file.filename().string();
        while (const dirent* entry = readdir(listing))
            if (IsLogOf(entry->d_name, hiveName)) logs.emplace_back(entry->d_name);
        closedir(listing);
    }
    std::sort(logs.begin(), logs.end());
    std::string pending;
    for (const std::string& log : logs) {
        const std::optional<std::vector<std::uint8_t>> bytes = ReadWhole(folder, log);
        if (bytes && LogHoldsPendingChanges(*bytes, Get32(hive, kSecondarySequence))) {
            pending = "its transaction log " + log + " holds changes that are not in it yet";
            break;
        }
    }
    close(folder);
    return pending;
}

}  // namespace win32::hive
