#include "files/Quarantine.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "files/DefinitionPath.h"
#include "files/FileText.h"
#include "files/PathForm.h"
#include "files/QuarantineFolder.h"
#include "files/QuarantineFormat.h"
#include "files/QuarantineMachine.h"
#include "files/QuarantineText.h"
#include "files/Sha256.h"

namespace {

// What became of the last file kept or refused under a path: kept, with the hash of its content,
// or refused.
struct KeptPath {
    bool kept = false;
    std::string sha256;
};

struct QuarantineState {
    bool requested = false;
    std::string folder;
    std::string problem;
    // The folder as the walker's paths spell it, without a separator at its end.
    std::string walkedFolder;
    std::basic_string<WCHAR> wideWalkedFolder;
    // Ids go on after the highest entry; numbers that some name of the folder already uses are
    // passed over, and past the last id the lowest free number is taken.
    unsigned nextNumber = 1;
    bool numberingRestarted = false;
    std::set<unsigned> takenNumbers;
    int refusals = 0;
    // Recorded with every file kept, so that a restore puts it back only on this computer.
    MachineIdentity machine;
    std::map<std::string, KeptPath> outcomes;  // by UTF-8 (or ANSI) path
};

QuarantineState Quarantine;

constexpr DWORD kPieceSize = 64 * 1024;

std::uint64_t Ticks(const FILETIME& time) { return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// A number for a new entry; 0 when the folder's names use every one.
unsigned TakeFreeNumber() {
    for (;;) {
        if (Quarantine.nextNumber > kLastQuarantineNumber) {
            if (Quarantine.numberingRestarted) return 0;
            Quarantine.nextNumber = 1;
            Quarantine.numberingRestarted = true;
        }
        const unsigned number = Quarantine.nextNumber++;
        if (Quarantine.takenNumbers.insert(number).second) return number;
    }
}

bool WriteAll(HANDLE file, const void* bytes, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// A new file of the quarantine under the next free id; INVALID_HANDLE_VALUE when none can be made.
HANDLE CreateEntryFile(std::string& id, std::string& dataName) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const unsigned number = TakeFreeNumber();
        if (number == 0) break;
        id = QuarantineId(number);
        dataName = Quarantine.folder + "\\" + id + ".dat";
        HANDLE file = CreateFileA(dataName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Copies the open threat file into the open data file, scrambled, and hashes it on the way.
bool CopyScrambled(HANDLE source, HANDLE data, QuarantineEntry& entry, DWORD& error, bool& readFailed) {
    std::vector<std::uint8_t> piece(kPieceSize);
    QuarantineScrambler scrambler;
    Sha256 hash;
    std::uint64_t copied = 0;
    if (!WriteAll(data, kQuarantineMagic, sizeof kQuarantineMagic)) {
        error = GetLastError();
        return false;
    }
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source, piece.data(), kPieceSize, &got, nullptr)) {
            error = GetLastError();
            readFailed = true;
            return false;
        }
        if (got == 0) break;
        hash.Update(piece.data(), got);
        scrambler.Apply(piece.data(), got);
        if (!WriteAll(data, piece.data(), got)) {
            error = GetLastError();
            return false;
        }
        copied += got;
    }
    if (!FlushFileBuffers(data)) {
        error = GetLastError();
        return false;
    }
    entry.size = copied;
    entry.sha256 = hash.FinishHex();
    return true;
}

// The hash of the file's content; empty when it cannot be read.
template <typename Char>
std::string ContentHash(const Char* path) {
    HANDLE file = FileText<Char>::Api().CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::vector<std::uint8_t> piece(kPieceSize);
    Sha256 hash;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, piece.data(), kPieceSize, &got, nullptr)) {
            CloseHandle(file);
            return {};
        }
        if (got == 0) break;
        hash.Update(piece.data(), got);
    }
    CloseHandle(file);
    return hash.FinishHex();
}

// Whether the file now under a path that was kept before is the one kept: the same file, whose
// deletion is tried again, and not another that took its name since (on a case-sensitive drive,
// a case twin, which Windows opens under the same path). A file that cannot be read is taken for
// the one kept: a copy of it could not be made either.
template <typename Char>
bool IsTheKeptFile(const Char* path, const KeptPath& earlier) {
    const std::string now = ContentHash(path);
    return now.empty() || now == earlier.sha256;
}

bool WriteManifestEntry(const QuarantineEntry& entry, const std::string& name, DWORD& error) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    const std::string text = FormatManifestEntry(entry);
    bool written = WriteAll(file, text.data(), static_cast<DWORD>(text.size())) && FlushFileBuffers(file);
    if (!written) error = GetLastError();
    if (!CloseHandle(file) && written) {
        error = GetLastError();
        written = false;
    }
    if (!written) DeleteFileA(name.c_str());
    return written;
}

template <typename Char>
KeepResult Keep(const Char* path, DWORD originalAttributes, QuarantineEntry& entry, std::string& reason) {
    HANDLE source = FileText<Char>::Api().CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        reason = ErrorText("it could not be read", GetLastError());
        return KeepResult::Refused;
    }
    // The open file's own times: a listing may give another time in place of the creation time.
    FILETIME created, accessed, written;
    if (!GetFileTime(source, &created, &accessed, &written)) {
        reason = ErrorText("it could not be looked up", GetLastError());
        CloseHandle(source);
        return KeepResult::Refused;
    }
    entry.attributes = originalAttributes;
    entry.machine = Quarantine.machine;
    entry.created = Ticks(created);
    entry.accessed = Ticks(accessed);
    entry.written = Ticks(written);
    std::string dataName;
    HANDLE data = CreateEntryFile(entry.id, dataName);
    if (data == INVALID_HANDLE_VALUE) {
        reason = ErrorText(("no file could be made in " + Quarantine.folder).c_str(), GetLastError());
        CloseHandle(source);
        return KeepResult::Refused;
    }
    DWORD error = ERROR_SUCCESS;
    bool readFailed = false;
    bool copied = CopyScrambled(source, data, entry, error, readFailed);
    CloseHandle(source);
    if (!CloseHandle(data) && copied) {
        error = GetLastError();
        copied = false;
    }
    const std::string manifestName = Quarantine.folder + "\\" + entry.id + ".txt";
    if (copied && WriteManifestEntry(entry, manifestName, error)) {
        // The threat file goes next: the names of its copy must be on the disk before it does.
        FlushFolder(Quarantine.folder);
        return KeepResult::Kept;
    }
    DeleteFileA(dataName.c_str());
    reason = readFailed ? ErrorText("it could not be read", error)
                        : ErrorText(("the copy in " + Quarantine.folder + " could not be written").c_str(), error);
    return KeepResult::Refused;
}

// The folder that holds `path`, as a path that FlushFolder can open (C:\ for a drive's root).
std::string ParentFolder(const std::string& path) {
    const size_t separator = path.find_last_of('\\');
    if (separator == std::string::npos) return path;
    return path.substr(0, separator == 2 && path[1] == ':' ? 3 : separator);
}

void SetWalkedFolder(const std::string& folder) {
    std::string_view walked = folder;
    if (walked.ends_with('\\')) walked.remove_suffix(1);
    Quarantine.walkedFolder = walked;
    ToPlatformText(Quarantine.walkedFolder, Quarantine.wideWalkedFolder);
}

template <typename Char>
const std::basic_string<Char>& WalkedFolder() {
    if constexpr (sizeof(Char) == 1) {
        return Quarantine.walkedFolder;
    } else {
        return Quarantine.wideWalkedFolder;
    }
}

// The entry's file name as ASCII text; empty when it holds any other character.
template <typename Char>
std::string AsciiName(const Char* name) {
    std::string text;
    for (; *name != 0; ++name) {
        if (static_cast<unsigned>(*name) > 0x7F) return {};
        text += static_cast<char>(*name);
    }
    return text;
}

// Whether the file begins as the quarantine begins that file: a kept copy with its magic, a
// manifest entry with its own id. A program cannot begin so.
template <typename Char>
bool BeginsAsEntry(const Char* path, const std::string& beginning) {
    HANDLE file = FileText<Char>::Api().CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string head(beginning.size(), '\0');
    DWORD got = 0;
    const bool read = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr) != FALSE;
    CloseHandle(file);
    return read && got == head.size() && head == beginning;
}

}  // namespace

bool OpenQuarantine(const std::string& folder) {
    Quarantine = {};
    Quarantine.requested = true;
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        Quarantine.problem = ErrorText(("the quarantine folder " + folder + " is not a usable path").c_str(),
                                       length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    Quarantine.folder = full;
    while (Quarantine.folder.size() > 3 && Quarantine.folder.back() == '\\') Quarantine.folder.pop_back();
    DWORD attributes = GetFileAttributesA(Quarantine.folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (CreateDirectoryA(Quarantine.folder.c_str(), nullptr)) {
            FlushFolder(ParentFolder(Quarantine.folder));
        } else {
            Quarantine.problem = ErrorText(("the quarantine folder " + Quarantine.folder + " could not be created").c_str(),
                                           GetLastError());
        }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Quarantine.problem = "the quarantine folder " + Quarantine.folder + " is a file";
    }
    if (!Quarantine.problem.empty()) return false;
    SetWalkedFolder(Quarantine.folder);
    Quarantine.machine = ThisMachine();
    FolderNumbers numbers = ReadFolderNumbers(Quarantine.folder);
    Quarantine.takenNumbers = std::move(numbers.taken);
    Quarantine.nextNumber = numbers.highestEntry + 1;
    return true;
}

bool QuarantineRequested() { return Quarantine.requested; }
const std::string& QuarantineProblem() { return Quarantine.problem; }
int QuarantineRefusals() { return Quarantine.refusals; }

template <typename Char>
KeepResult KeepInQuarantine(const Char* path, DWORD originalAttributes, std::string& reason) {
    QuarantineEntry entry;
    entry.path = ManifestPathOf(path);
    auto earlier = Quarantine.outcomes.find(entry.path);
    if (earlier != Quarantine.outcomes.end()) {
        if (!earlier->second.kept) return KeepResult::RefusedBefore;
        if (IsTheKeptFile(path, earlier->second)) return KeepResult::Kept;
    }
    KeepResult result = KeepResult::Refused;
    if (!Quarantine.problem.empty()) {
        reason = Quarantine.problem;
    } else {
        result = Keep(path, originalAttributes, entry, reason);
    }
    Quarantine.outcomes[entry.path] = KeptPath{result == KeepResult::Kept, entry.sha256};
    if (result != KeepResult::Kept) ++Quarantine.refusals;
    return result;
}

template <typename Char>
bool LeftInPlaceByQuarantine(const Char* path) {
    auto earlier = Quarantine.outcomes.find(ManifestPathOf(path));
    return earlier != Quarantine.outcomes.end() && !earlier->second.kept;
}

template <typename Char>
bool IsQuarantineEntry(const Char* path) {
    const std::basic_string<Char>& folder = WalkedFolder<Char>();
    if (folder.empty()) return false;
    const Char* shown = sizeof(Char) != 1 && HasLongPathPrefix(path) ? path + kLongPathPrefixLength : path;
    const size_t length = FileText<Char>::Api().StringLength(shown);
    if (length <= folder.size() + 1 || shown[folder.size()] != Char('\\') ||
        !StartsWithNoCase(shown, length, folder.c_str(), folder.size()))
        return false;
    const std::string name = AsciiName(shown + folder.size() + 1);
    if (EntryNumberOfName(name, ".dat")) return BeginsAsEntry(path, std::string(kQuarantineMagic, sizeof kQuarantineMagic));
    if (EntryNumberOfName(name, ".txt")) return BeginsAsEntry(path, "id=" + name.substr(0, name.size() - 4) + "\r\n");
    return false;
}

void ResetQuarantine() { Quarantine = {}; }

template KeepResult KeepInQuarantine<char>(const char* path, DWORD originalAttributes, std::string& reason);
template KeepResult KeepInQuarantine<WCHAR>(const WCHAR* path, DWORD originalAttributes, std::string& reason);
template bool LeftInPlaceByQuarantine<char>(const char* path);
template bool LeftInPlaceByQuarantine<WCHAR>(const WCHAR* path);
template bool IsQuarantineEntry<char>(const char* path);
template bool IsQuarantineEntry<WCHAR>(const WCHAR* path);
