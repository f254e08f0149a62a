#include "files/QuarantineRestore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/ActionLog.h"
#include "app/Log.h"
#include "files/DefinitionPath.h"
#include "files/FileText.h"
#include "files/PathForm.h"
#include "files/QuarantineFolder.h"
#include "files/QuarantineFormat.h"
#include "files/QuarantineMachine.h"
#include "files/QuarantineText.h"
#include "files/Sha256.h"
#include "platform/Platform.h"

namespace {

constexpr DWORD kPieceSize = 64 * 1024;
// A file is written under this name beside its own until it is whole and checked: whenever a
// restore ends, the file's name holds the whole file or nothing.
constexpr char kRestoringSuffix[] = ".mdxrestore";

void LogLine(const std::string& subject, const std::string& outcome) {
    FormatMessageLine("%s: %s", subject.c_str(), outcome.c_str());
    WriteLogLine();
}

// A line about the file a kept copy belongs to is an action on that file. Its path comes from a
// manifest on the computer's own disk, which the threat may have written.
void LogFileLine(const std::string& path, const std::string& outcome, ActionResult result, DWORD error = 0) {
    const std::string shown = WithControlCharactersShown(path);
    FormatMessageLine("%s: %s", shown.c_str(), outcome.c_str());
    LogAction({ActionKind::File, shown}, result, error);
}

FILETIME FileTimeOf(std::uint64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

enum class Outcome { Restored, Exists, Damaged, Failed };

// Unscrambles the kept bytes into the new file; Damaged when they are not what the manifest says.
Outcome CopyBack(HANDLE data, HANDLE target, const QuarantineEntry& entry, DWORD& error) {
    char magic[sizeof kQuarantineMagic];
    DWORD got = 0;
    if (!ReadFile(data, magic, sizeof magic, &got, nullptr) || got != sizeof magic ||
        !std::equal(magic, magic + sizeof magic, kQuarantineMagic))
        return Outcome::Damaged;
    std::vector<std::uint8_t> piece(kPieceSize);
    QuarantineScrambler scrambler;
    Sha256 hash;
    std::uint64_t copied = 0;
    for (;;) {
        if (!ReadFile(data, piece.data(), kPieceSize, &got, nullptr)) return Outcome::Damaged;
        if (got == 0) break;
        scrambler.Apply(piece.data(), got);
        hash.Update(piece.data(), got);
        DWORD written = 0;
        if (!WriteFile(target, piece.data(), got, &written, nullptr) || written != got) {
            error = GetLastError();
            return Outcome::Failed;
        }
        copied += got;
    }
    if (copied != entry.size || hash.FinishHex() != entry.sha256) return Outcome::Damaged;
    const FILETIME created = FileTimeOf(entry.created);
    const FILETIME accessed = FileTimeOf(entry.accessed);
    const FILETIME written = FileTimeOf(entry.written);
    if (!SetFileTime(target, &created, &accessed, &written) || !FlushFileBuffers(target)) {
        error = GetLastError();
        return Outcome::Failed;
    }
    return Outcome::Restored;
}

// The rename refuses a name that exists, whatever came there since the file was kept, also while
// its copy was written.
template <typename Char>
Outcome MoveIntoPlace(const Char* written, const Char* path, DWORD& error) {
    BOOL moved;
    if constexpr (sizeof(Char) != 1) {
        moved = FileText<Char>::Api().MoveFileEx(written, path, 0);
    } else {
        moved = MoveFileA(written, path);
    }
    if (moved) return Outcome::Restored;
    error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Outcome::Exists : Outcome::Failed;
}

template <typename Char>
Outcome PutBack(const Char* path, HANDLE data, const QuarantineEntry& entry, DWORD& error) {
    FileApi<Char>& api = FileText<Char>::Api();
    std::basic_string<Char> restoring;
    ToPlatformText(kRestoringSuffix, restoring);
    restoring.insert(0, path);
    // What an interrupted restore left under that name is only ever a part of this file.
    api.DeleteFile(restoring.c_str());
    HANDLE target =
        api.CreateFile(restoring.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return Outcome::Failed;
    }
    Outcome outcome = CopyBack(data, target, entry, error);
    if (!CloseHandle(target) && outcome == Outcome::Restored) {
        error = GetLastError();
        outcome = Outcome::Failed;
    }
    if (outcome == Outcome::Restored) outcome = MoveIntoPlace(restoring.c_str(), path, error);
    if (outcome != Outcome::Restored) {
        api.DeleteFile(restoring.c_str());
        return outcome;
    }
    api.SetFileAttributes(path, entry.attributes);
    return Outcome::Restored;
}

// What a restore asks for: which computer it runs on, and whether the entry was named by its id.
struct RestoreRequest {
    MachineIdentity here;
    bool byId = false;
};

// Why a kept file is not for this computer; empty when it is. A file goes back only where it was
// kept: a folder carried from the computer it cleaned to another holds that computer's threat. An
// entry that names no computer (one written before the quarantine kept it) goes back only when
// the person names it by its id.
std::string OtherMachineReason(const QuarantineEntry& entry, const RestoreRequest& request) {
    if (!entry.machine || !entry.machine->Known()) {
        if (request.byId) return {};
        return "(WARNING: not restored, its entry does not say which computer it was kept on; if it was this one, "
               "restore it by its id: /RESTORE=" + entry.id + ")";
    }
    if (SameMachine(*entry.machine, request.here)) return {};
    return "(WARNING: not restored, it was kept on the computer " + ShownMachine(*entry.machine) +
           ", not on this one, " + ShownMachine(request.here) + "; restore it on that computer)";
}

bool RestoreEntry(const std::string& folder, const std::string& id, const RestoreRequest& request) {
    const std::string base = folder + "\\" + id;
    std::optional<std::string> text = ReadManifestText(base + ".txt");
    if (!text) {
        LogLine("quarantine: " + id, ErrorText("(WARNING: not restored, its manifest entry could not be read", GetLastError()) + ")");
        return false;
    }
    std::optional<QuarantineEntry> entry = ParseManifestEntry(*text);
    if (!entry || entry->id != id) {
        LogLine("quarantine: " + id, "(WARNING: not restored, its manifest entry " + base + ".txt is damaged)");
        return false;
    }
    if (const std::string reason = OtherMachineReason(*entry, request); !reason.empty()) {
        LogFileLine(entry->path, reason, ActionResult::Failed);
        return false;
    }
    HANDLE data = CreateFileA((base + ".dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (data == INVALID_HANDLE_VALUE) {
        const DWORD readError = GetLastError();
        LogFileLine(entry->path,
                    ErrorText(("(WARNING: not restored, " + base + ".dat could not be read").c_str(), readError) + ")",
                    ActionResult::Failed, readError);
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    Outcome outcome = Outcome::Failed;
    if (PlatformFlags.IsNT) {
        std::basic_string<WCHAR> path = WidePathOf(entry->path);
        if (!path.empty()) outcome = PutBack(path.c_str(), data, *entry, error);
    } else {
        outcome = PutBack(entry->path.c_str(), data, *entry, error);
    }
    CloseHandle(data);
    switch (outcome) {
        case Outcome::Restored:
            LogFileLine(entry->path, "(restored from the quarantine, " + id + ")", ActionResult::Done);
            return true;
        case Outcome::Exists:
            LogFileLine(entry->path,
                        "(WARNING: not restored, a file of that name exists; move it away and restore " + id + " again)",
                        ActionResult::Failed, ERROR_FILE_EXISTS);
            return false;
        case Outcome::Damaged:
            LogFileLine(entry->path, "(WARNING: not restored, the kept copy " + base + ".dat is damaged)",
                        ActionResult::Failed);
            return false;
        case Outcome::Failed: break;
    }
    LogFileLine(entry->path, ErrorText("(WARNING: not restored, the file could not be written", error) + ")",
                ActionResult::Failed, error);
    return false;
}

std::vector<std::string> AllIds(const std::string& folder) {
    std::vector<std::string> ids;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*.txt").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return ids;
    do {
        if (std::optional<unsigned> number = EntryNumberOfName(found.cFileName, ".txt"))
            ids.push_back(QuarantineId(*number));
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

bool RestoreFromQuarantine(const std::string& givenFolder, const std::string& id) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(givenFolder.c_str(), sizeof full, full, nullptr);
    const std::string folder = length != 0 && length < sizeof full ? std::string(full) : givenFolder;
    if (id.empty()) {
        LogLine("quarantine: " + folder, "(WARNING: nothing restored, /RESTORE= names no id; give the id of a kept "
                                         "file, the name of one of its .txt files, or ALL)");
        return false;
    }
    const RestoreRequest request{ThisMachine(), id != "ALL"};
    if (request.byId) {
        char* end = nullptr;
        unsigned long number = std::strtoul(id.c_str(), &end, 10);
        if (*end != '\0' || number == 0 || number > kLastQuarantineNumber) {
            LogLine("quarantine: " + id, "(WARNING: not restored, not an id of the quarantine; its ids are the names of the .txt files in " + folder + ")");
            return false;
        }
        return RestoreEntry(folder, QuarantineId(static_cast<unsigned>(number)), request);
    }
    std::vector<std::string> ids = AllIds(folder);
    if (ids.empty()) {
        LogLine("quarantine: " + folder, "(WARNING: nothing to restore, the folder holds no kept file)");
        return false;
    }
    bool all = true;
    for (const std::string& each : ids) all = RestoreEntry(folder, each, request) && all;
    return all;
}
