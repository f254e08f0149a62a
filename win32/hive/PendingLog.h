// Whether Windows has changes of a hive that are not in its file yet. Windows writes a hive's
// changes to a transaction log beside it (NAME.LOG on Windows NT 4 to XP; NAME.LOG1 and NAME.LOG2
// from Vista on) before the hive itself, and replays the log into the hive when it starts. A hive
// read without its log is older than the registry Windows sees, and a hive written back marked
// clean makes Windows drop the log: such a hive is read, never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace win32::hive {

// Whether the base block of a hive file (at least its first 512 bytes) says a write to it began
// and did not end: its primary and secondary sequence numbers differ.
bool WriteInProgress(std::span<const std::uint8_t> hive);

// Whether the bytes of a transaction log hold changes newer than the hive whose secondary sequence
// number is `hiveSequence`: a log with a sound base block (the signature "regf", its checksum,
// file type 1 or 2 for the old format, 6 for the new one) whose old-format copy of the base block
// is whole, newer than the hive and followed by a dirty-page bitmap ("DIRT") with a page marked,
// or which holds a new-format entry ("HvLE") newer than the hive with dirty pages.
bool LogHoldsPendingChanges(std::span<const std::uint8_t> log, std::uint32_t hiveSequence);

// Why the hive file `file` (whose bytes are `hive`) must not be written: its header says a write
// was in progress, or a log beside it (NAME.LOG, NAME.LOG1, NAME.LOG2, in any case) holds pending
// changes. Empty when neither. A log that is a link or no regular file is not read.
std::string PendingLogOf(const std::filesystem::path& file, std::span<const std::uint8_t> hive);

}  // namespace win32::hive
