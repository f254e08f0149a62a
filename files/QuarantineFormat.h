// What the quarantine writes, as pure functions: the reversible transform of a kept file's bytes
// and the text of its manifest entry. The I/O is in Quarantine.cpp and QuarantineRestore.cpp.
//
// A kept file is "<id>.dat": the eight bytes "MDXQ" 01 00 00 00, then the file's bytes each XORed
// with the next byte of a fixed key stream (a 32-bit xorshift generator from the seed 0x4D445851,
// stepped once per byte, its top byte taken). The stored bytes neither start like a program nor
// hold any signature of the original at its offset, and applying the same stream again gives the
// original back. Its manifest entry is "<id>.txt", lines of "name=value":
//
//   id=00000003
//   path=C:\WINDOWS\system32\msupd32.exe     (UTF-8 on the NT family, ANSI on 9x; bytes below
//                                             0x20, 0x7F and '%' written as %XX)
//   attributes=0x00000023
//   created=01D2C3B4A5968778  accessed=...  written=...   (FILETIME, 16 hexadecimal digits)
//   size=45056
//   sha256=9f86d081884c7d65...
//   computer=OFFICE-PC                        (the computer the file was kept on, escaped as the
//   machineguid={6f1a...}                      path; either may be empty; entries written before
//                                             these two lines existed have neither)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr char kQuarantineMagic[8] = {'M', 'D', 'X', 'Q', 1, 0, 0, 0};

// The key stream from its start; Apply scrambles (or unscrambles) the next `size` bytes.
class QuarantineScrambler {
public:
    void Apply(std::uint8_t* bytes, std::size_t size);

private:
    std::uint32_t state_ = 0x4D445851;
};

// Which computer a file was kept on: the name Windows gives it and, where Windows keeps one, the
// value that sets it apart from every other computer (its MachineGuid). A name alone is shared by
// the copies of one installation and may be given again; the pair is as close to the computer as
// its registry comes.
struct MachineIdentity {
    std::string computerName;
    std::string machineGuid;

    bool Known() const { return !computerName.empty() || !machineGuid.empty(); }
};

// Whether both name one computer: the names as Windows compares them (without regard to case), the
// MachineGuids exactly, a missing one only to a missing one. An identity that names nothing is no
// computer's.
bool SameMachine(const MachineIdentity& a, const MachineIdentity& b);
// "OFFICE-PC (MachineGuid {...})", for a person.
std::string ShownMachine(const MachineIdentity& machine);

struct QuarantineEntry {
    std::string id;
    std::string path;  // the file's path as it was, without the long-path prefix
    std::uint32_t attributes = 0;
    std::uint64_t created = 0;
    std::uint64_t accessed = 0;
    std::uint64_t written = 0;
    std::uint64_t size = 0;
    std::string sha256;
    // Nothing for an entry written before the quarantine kept the computer.
    std::optional<MachineIdentity> machine;
};

std::string FormatManifestEntry(const QuarantineEntry& entry);
// Nothing when a field is missing or malformed: an entry that cannot be trusted is not restored.
std::optional<QuarantineEntry> ParseManifestEntry(std::string_view text);

// The id of the n-th entry: eight decimal digits, so that names sort in the order they were kept.
std::string QuarantineId(unsigned number);
// Ids have eight digits, and /RESTORE= takes no other: there is no entry past this one.
constexpr unsigned kLastQuarantineNumber = 99999999;

// The number of an entry's file of that kind (`extension` ".dat" or ".txt", in any case) from its
// name; nothing for any other name.
std::optional<unsigned> EntryNumberOfName(std::string_view name, std::string_view extension);
