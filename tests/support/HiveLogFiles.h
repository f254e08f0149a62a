// Transaction logs of a hive, written byte by byte as Windows writes them, for the tests of a hive
// whose log holds changes that are not in it yet. The old format (Windows NT 4 to XP): a copy of
// the hive's first sector, then at the next sector "DIRT" and a bitmap of its 512-byte pages, then
// the pages. The new format (Vista on): the copy, then entries "HvLE" at sector boundaries, each
// with its sequence number, page references and pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

constexpr std::uint32_t kOldLogFileType = 1;
constexpr std::uint32_t kNewLogFileType = 6;

inline std::uint32_t Get32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

inline void Put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Makes the checksum of a base block (the XOR of its first 127 words) right again.
inline void Reseal(std::string& block) {
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < 0x1FC; offset += 4) sum ^= Get32(block, offset);
    Put32(block, 0x1FC, sum);
}

// The hive's secondary sequence number: the last write to it that ended.
inline std::uint32_t HiveSequence(const std::string& hive) { return Get32(hive, 8); }

// The hive with the sequence numbers of its base block set; they differ while a write is in progress.
inline std::string WithSequences(std::string hive, std::uint32_t primary, std::uint32_t secondary) {
    Put32(hive, 4, primary);
    Put32(hive, 8, secondary);
    Reseal(hive);
    return hive;
}

// The first sector of a log of `hive`: its base block, of the log's file type, with both sequence
// numbers of the log.
inline std::string LogBaseBlock(const std::string& hive, std::uint32_t fileType, std::uint32_t primary,
                                std::uint32_t secondary) {
    std::string block = hive.substr(0, 512);
    Put32(block, 0x1C, fileType);
    Put32(block, 4, primary);
    Put32(block, 8, secondary);
    Reseal(block);
    return block;
}

// An old-format log whose base block carries `sequence` (whole: both numbers equal) and whose
// bitmap marks the hive's first page dirty when `dirty`, followed by that page.
inline std::string OldLog(const std::string& hive, std::uint32_t sequence, bool dirty) {
    std::string log = LogBaseBlock(hive, kOldLogFileType, sequence, sequence);
    std::string bitmap(512, '\0');
    bitmap.replace(0, 4, "DIRT");
    if (dirty) bitmap[4] = '\x01';
    log += bitmap;
    if (dirty) log += hive.substr(4096, 512);
    return log;
}

// A new-format log with one entry per sequence number, each carrying `pages` pages of 4096 bytes.
inline std::string NewLog(const std::string& hive, const std::vector<std::uint32_t>& sequences, std::uint32_t pages = 1) {
    std::string log = LogBaseBlock(hive, kNewLogFileType, sequences.empty() ? 0 : sequences.back(),
                                   sequences.empty() ? 0 : sequences.back());
    for (std::uint32_t sequence : sequences) {
        std::string entry(40, '\0');
        entry.replace(0, 4, "HvLE");
        Put32(entry, 12, sequence);
        Put32(entry, 16, Get32(hive, 0x28));
        Put32(entry, 20, pages);
        for (std::uint32_t page = 0; page < pages; ++page) {
            std::string reference(8, '\0');
            Put32(reference, 0, page * 4096);
            Put32(reference, 4, 4096);
            entry += reference;
        }
        for (std::uint32_t page = 0; page < pages; ++page) entry += hive.substr(4096 + page * 4096, 4096);
        entry.resize((entry.size() + 511) / 512 * 512, '\0');
        Put32(entry, 4, static_cast<std::uint32_t>(entry.size()));
        log += entry;
    }
    return log;
}

}  // namespace test
