#include "machine/Machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "hive/RegularFile.h"
#include "machine/FileSystemPlace.h"
#include "machine/FolderCache.h"
#include "machine/MountedDrive.h"
#include "machine/NoCase.h"
#include "machine/PrintableText.h"
#include "machine/WindowsInstallations.h"
#include "machine/WindowsNames.h"
#include "win32/errors.h"

namespace win32 {
namespace {

std::unique_ptr<Machine>& CurrentSlot() {
    static std::unique_ptr<Machine> machine;
    return machine;
}

bool IsDirectoryNoFollow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A Windows path cut into its drive and its names, "." and ".." resolved by their text.
struct ParsedPath {
    char letter = 'C';
    const DriveConfig* drive = nullptr;
    std::vector<std::string> names;
    bool endsWithSeparator = false;  // "name\": the name must be a folder
};

// Windows trims a name as it makes a path full (without the "\\?\" prefix): the last name loses
// every trailing period and space, a name before a separator its one trailing period. A name left
// of periods only names no entry and is dropped, so that it never becomes "." or "..".
std::string_view TrimmedName(std::string_view name, bool last) {
    if (last) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    } else if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    return name.find_first_not_of('.') == std::string_view::npos ? std::string_view() : name;
}

// `literal`: a path with the "\\?\" prefix, whose names are taken as written and where '/' is a
// character of a name, which no Windows name may hold.
bool AppendComponents(std::string_view text, std::vector<std::string>& names, bool literal, DWORD& error) {
    const char* separators = literal ? "\\" : "\\/";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!names.empty()) names.pop_back();
        } else if (literal && part.find('/') != std::string_view::npos) {
            error = ERROR_INVALID_NAME;
            return false;
        } else if (!part.empty() && part != ".") {
            if (!literal) part = TrimmedName(part, end == text.size());
            if (!part.empty()) names.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

// The drive letter and the names of a Windows path, "." and ".." resolved by their text.
std::optional<ParsedPath> SplitPath(const MachineConfig& config, std::string_view windowsPath, DWORD& error) {
    std::string_view text = windowsPath;
    const bool literal = text.starts_with("\\\\?\\");
    if (literal) {
        text.remove_prefix(4);
        if (text.size() >= 4 && EqualNoCase(text.substr(0, 4), "UNC\\")) {
            error = ERROR_BAD_NETPATH;
            return std::nullopt;
        }
    }
    if (text.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    const std::string& current = config.currentDirectory;
    ParsedPath parsed;
    parsed.letter = current.empty() ? 'C' : UpperAscii(current[0]);
    if (text.size() >= 2 && text[1] == ':') {
        parsed.letter = UpperAscii(text[0]);
        text.remove_prefix(2);
    } else if (text[0] == '\\' || text[0] == '/') {
        if (text.size() > 1 && (text[1] == '\\' || text[1] == '/')) {
            error = ERROR_BAD_NETPATH;  // UNC names lead to no other computer from an image
            return std::nullopt;
        }
    } else if (!AppendComponents(std::string_view(current).substr(std::min<size_t>(2, current.size())),
                                 parsed.names, false, error)) {
        return std::nullopt;
    }
    if (!AppendComponents(text, parsed.names, literal, error)) return std::nullopt;
    parsed.endsWithSeparator = !text.empty() && (text.back() == '\\' || (!literal && text.back() == '/'));
    return parsed;
}

std::optional<ParsedPath> ParsePath(const Machine& machine, std::string_view windowsPath, DWORD& error) {
    std::optional<ParsedPath> parsed = SplitPath(machine.Config(), windowsPath, error);
    if (!parsed) return std::nullopt;
    for (std::string& name : parsed->names) name = HostNameOf(name);
    parsed->drive = machine.Drive(parsed->letter);
    if (parsed->drive == nullptr) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    if (!parsed->drive->folder) {
        error = ERROR_NOT_READY;
        return std::nullopt;
    }
    return parsed;
}

constexpr char kJournal[] = "journal.jsonl";
// Far more than the largest machine that machine.json may describe; the parsed document takes
// several times the text's size, so a larger file is refused before it is read whole.
constexpr size_t kMaxDescriptionSize = size_t{64} << 20;

// The whole text of machine.json, read only as a regular file of the image itself.
std::string ReadDescription(const std::filesystem::path& file) {
    std::string problem;
    const int fd = hive::OpenRegularFile(AT_FDCWD, file.string(), O_RDONLY, problem);
    if (fd == -1) throw std::runtime_error(file.string() + ": " + problem);
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error(file.string() + ": cannot be read: " + std::strerror(error));
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kMaxDescriptionSize) {
            ::close(fd);
            throw std::runtime_error(file.string() + ": is larger than " + std::to_string(kMaxDescriptionSize) +
                                     " bytes (64 MiB), more than any machine description needs");
        }
    }
    ::close(fd);
    return text;
}

// A run adds to the journal, so the journal must be a file that only this image names.
void CheckJournal(const std::filesystem::path& root) {
    std::string problem;
    struct stat entry {};
    if (::lstat((root / kJournal).c_str(), &entry) != 0) return;
    problem = hive::EntryProblem(entry);
    if (problem.empty() && entry.st_nlink > 1)
        problem = "has other names (hard links), which a run would add to as well; remove it";
    if (!problem.empty()) throw std::runtime_error((root / kJournal).string() + ": " + problem);
}

// A machine image holds its drives in folders of their own, so a Windows at its root means a
// Windows drive, and a machine.json on it could have been put there by anything that writes to
// that drive, a threat included: such a file never decides what kind of run this is.
void RefusePlantedDescription(const std::filesystem::path& root, const std::filesystem::path& description) {
    const std::vector<WindowsInstallation> installations = FindWindowsInstallations(root);
    if (installations.empty()) return;
    throw std::runtime_error(root.string() + " holds both a machine description (" + description.string() +
                             ") and a Windows system (" + (root / PrintableText(installations.front().folder)).string() +
                             "): a machine image keeps its drives in folders of their own. "
                             "If this is a mounted Windows drive, machine.json is none of Windows' own files: move "
                             "it off the drive and run mendrix again");
}

}  // namespace

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& directory, const std::optional<std::string>& windows) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        throw std::runtime_error(directory.string() + ": not a directory; give the folder of a machine image");
    std::filesystem::path root = std::filesystem::canonical(directory, error);
    if (error) throw std::runtime_error(directory.string() + ": " + error.message());
    std::filesystem::path description = root / "machine.json";
    struct stat entry {};
    if (::lstat(description.c_str(), &entry) == 0) {
        RefusePlantedDescription(root, description);
        if (windows)
            throw std::runtime_error("--windows chooses the Windows of a mounted drive; the machine image " +
                                     root.string() + " says in machine.json where its Windows is");
        // A mounted drive keeps no journal, and what lies there under its name is the drive's.
        CheckJournal(root);
        MachineConfig config = LoadMachineConfig(ReadDescription(description), description.string());
        for (const DriveConfig& drive : config.drives) {
            if (drive.folder && !IsDirectoryNoFollow(root / *drive.folder))
                throw std::runtime_error(description.string() + ": the folder \"" + drive.folder->string() +
                                         "\" of drive " + drive.letter + ": is missing from the image");
        }
        return std::make_unique<Machine>(root, std::move(config));
    }
    if (IsHostRoot(root))
        throw std::runtime_error(directory.string() + " is the root of this host, which is no machine image and no "
                                 "Windows drive; give the folder where the drive is mounted");
    return std::make_unique<Machine>(root, DescribeMountedSystemDrive(root, windows));
}

Machine::Machine(std::filesystem::path root, MachineConfig config)
    : root_(std::move(root)), config_(std::move(config)), folders_(std::make_unique<FolderCache>()) {
    for (const DriveConfig& drive : config_.drives) {
        driveRoots_.push_back(drive.folder && *drive.folder != "." ? root_ / *drive.folder : root_);
        folders_->KeepOnFileSystem(driveRoots_.back());
    }
}

Machine::~Machine() {
    if (journal_ != -1) ::close(journal_);
}

const std::filesystem::path& Machine::DriveRoot(const DriveConfig& drive) const {
    return driveRoots_[static_cast<size_t>(&drive - config_.drives.data())];
}

const std::vector<HeldFile>& Machine::HeldFiles() const {
    if (heldFiles_) return *heldFiles_;
    heldFiles_.emplace();
    for (size_t process = 0; process < config_.processes.size(); ++process) {
        const std::vector<HeldFileConfig>& files = config_.processes[process].openFiles;
        for (size_t file = 0; file < files.size(); ++file) {
            DWORD error = 0;
            std::optional<HostLocation> held = Locate(files[file].path, error);
            if (held && held->exists) heldFiles_->push_back({held->info.st_dev, held->info.st_ino, process, file});
        }
    }
    // Every open of an existing file looks its file up here.
    std::sort(heldFiles_->begin(), heldFiles_->end(), [](const HeldFile& a, const HeldFile& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    return *heldFiles_;
}

const ProcessIndex& Machine::ProcessIds() const {
    if (!processIds_) processIds_ = IndexProcesses(config_.processes);
    return *processIds_;
}

const DriveConfig* Machine::Drive(char letter) const {
    for (const DriveConfig& drive : config_.drives)
        if (drive.letter == UpperAscii(letter)) return &drive;
    return nullptr;
}

// The folder of the last path located, for the next path in the same folder: a drive walk
// opens every file of a folder by a path that differs from the one before only in its last name.
// Only paths that name their drive are kept, as nothing but the text decides where they lead.
struct Machine::RecentFolder {
    std::optional<std::string> text;  // the path up to its last separator, as given; nothing when not reusable
    const std::filesystem::path* driveRoot;  // one of driveRoots_
    std::vector<std::string> names;
    FolderCache::Folder folder;
    std::shared_ptr<const std::string> hostFolder;
    std::shared_ptr<const HostDescriptor> heldRoot;
    bool onHost;
};

namespace {

bool NamesItsDrive(std::string_view windowsPath) {
    if (windowsPath.starts_with("\\\\?\\")) windowsPath.remove_prefix(4);
    return windowsPath.size() >= 2 && windowsPath[1] == ':';
}

// Built as text: a path object would split thousands of names on every call in a deep tree.
std::shared_ptr<const std::string> HostFolderPath(const std::filesystem::path& driveRoot,
                                                  const FolderCache::Folder& folder) {
    std::string path = driveRoot.native();
    if (!folder.hostRelative.empty()) path.append("/").append(folder.hostRelative);
    return std::make_shared<const std::string>(std::move(path));
}

// A last name that the whole parse would take as written: no trailing period or space to trim, no
// '/' to refuse or split at, and never "." or "..".
bool IsPlainName(std::string_view name) {
    return !name.empty() && name.back() != '.' && name.back() != ' ' && name.find('/') == std::string_view::npos;
}

}  // namespace

std::optional<HostLocation> Machine::Locate(std::string_view windowsPath, DWORD& error, LeafLookup leaf,
                                            Reach reach) const {
    // With the "\\?\" prefix '/' separates nothing.
    const size_t cut = windowsPath.starts_with("\\\\?\\") ? windowsPath.rfind('\\') : windowsPath.find_last_of("\\/");
    const bool inOneFolder = cut != std::string_view::npos && IsPlainName(windowsPath.substr(cut + 1)) &&
                             NamesItsDrive(windowsPath);
    std::string name;
    bool mustBeFolder = false;
    if (inOneFolder && recent_ && recent_->text == windowsPath.substr(0, cut)) {
        name = HostNameOf(windowsPath.substr(cut + 1));
    } else {
        std::optional<PlacedPath> parsed = Place(windowsPath, error, reach);
        if (!parsed) return std::nullopt;
        mustBeFolder = parsed->endsWithSeparator;
        name = parsed->names.empty() ? std::string(".") : std::move(parsed->names.back());
        if (!parsed->names.empty()) parsed->names.pop_back();
        const std::filesystem::path& driveRoot = *parsed->root;
        if (parsed->onHost && !parsed->heldRoot) {
            error = ERROR_PATH_NOT_FOUND;  // its folder was missing when the place was granted
            return std::nullopt;
        }
        std::optional<FolderCache::Folder> folder =
            folders_->Open(driveRoot, parsed->names, error, false, parsed->heldRoot);
        if (!folder) return std::nullopt;
        std::optional<std::string> text;
        if (inOneFolder) text.emplace(windowsPath.substr(0, cut));
        std::shared_ptr<const std::string> hostFolder = HostFolderPath(driveRoot, *folder);
        recent_ = std::make_unique<RecentFolder>(RecentFolder{std::move(text), &driveRoot,
                                                              std::move(parsed->names), std::move(*folder),
                                                              std::move(hostFolder), std::move(parsed->heldRoot),
                                                              parsed->onHost});
    }
    RecentFolder& recent = *recent_;
    HostLocation location;
    int lookupError = 0;
    auto lookUp = [&](int folderDescriptor) {
        location.exists = ::fstatat(folderDescriptor, name.c_str(), &location.info, AT_SYMLINK_NOFOLLOW) == 0;
        lookupError = location.exists ? 0 : errno;
    };
    lookUp(recent.folder.handle->Descriptor());
    if (!location.exists && IsRemoved(*recent.folder.handle)) {
        std::optional<FolderCache::Folder> folder =
            folders_->Open(*recent.driveRoot, recent.names, error, true, recent.heldRoot);
        if (!folder) {
            recent_.reset();
            return std::nullopt;
        }
        recent.folder = std::move(*folder);
        recent.hostFolder = HostFolderPath(*recent.driveRoot, recent.folder);
        lookUp(recent.folder.handle->Descriptor());
    }
    location.folder = recent.folder.handle;
    location.folderDepth = recent.names.size();
    location.onHost = recent.onHost;
    if (!location.exists && leaf == LeafLookup::Find && lookupError == ENOENT) {
        if (std::optional<std::string> found = FindEntryName(location.Folder(), name)) {
            name = std::move(*found);
            location.exists = ::fstatat(location.Folder(), name.c_str(), &location.info, AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    if (mustBeFolder && location.exists && !S_ISDIR(location.info.st_mode)) {
        error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    location.hostFolder = recent.hostFolder;
    location.name = std::move(name);
    return location;
}

std::optional<Machine::PlacedPath> Machine::Place(std::string_view windowsPath, DWORD& error, Reach reach) const {
    std::optional<HostTarget> host;
    if (reach == Reach::DrivesAndOwnFiles) host = hostPlaces_.Find(windowsPath);
    if (host) {
        const bool endsWithSeparator = windowsPath.ends_with('/') || windowsPath.ends_with('\\');
        return PlacedPath{host->folder, std::move(host->names), endsWithSeparator, std::move(host->held), true};
    }
    std::optional<ParsedPath> parsed = ParsePath(*this, windowsPath, error);
    if (!parsed) return std::nullopt;
    return PlacedPath{&DriveRoot(*parsed->drive), std::move(parsed->names), parsed->endsWithSeparator, nullptr, false};
}

std::optional<HostPath> Machine::Resolve(std::string_view windowsPath, DWORD& error, Reach reach) const {
    std::optional<HostLocation> location = Locate(windowsPath, error, LeafLookup::Find, reach);
    if (!location) return std::nullopt;
    return HostPath{location->HostPath(), location->exists};
}

std::optional<std::string> Machine::FullPath(std::string_view windowsPath, DWORD& error) const {
    if (std::optional<std::string> host = hostPlaces_.FullPath(windowsPath)) return host;
    std::optional<ParsedPath> parsed = SplitPath(config_, windowsPath, error);
    if (!parsed) return std::nullopt;
    std::string full{parsed->letter, ':'};
    for (const std::string& name : parsed->names) full += "\\" + name;
    if (parsed->names.empty()) full += "\\";
    return full;
}

void Machine::ForgetFolders() const {
    recent_.reset();
    folders_->Clear();
}

std::string Machine::AddDrive(char letter, const std::filesystem::path& folder) {
    letter = UpperAscii(letter);
    if (letter < 'A' || letter > 'Z') return std::string("the drive letter ") + letter + " is no letter from A to Z";
    if (Drive(letter) != nullptr) return std::string("drive ") + letter + ": is the machine's already";
    std::error_code error;
    std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error || !IsDirectoryNoFollow(root))
        return folder.string() + " (drive " + letter + ":) is not a folder; give the folder where the drive is mounted";
    if (IsHostRoot(root))
        return folder.string() + " (drive " + letter + ":) is the root of this host, which is no Windows drive; give "
               "the folder where the drive is mounted";
    const FileSystemPlace place = PlaceOf(root);
    for (const std::filesystem::path& other : driveRoots_) {
        const FileSystemPlace otherPlace = PlaceOf(other);
        if (Holds(place, otherPlace) || Holds(otherPlace, place))
            return folder.string() + " (drive " + letter + ":) overlaps the folder " + other.string() +
                   " of another drive; give each drive its own folder";
    }
    config_.drives.push_back(DriveConfig{letter, DriveKind::Fixed, root, std::nullopt});
    driveRoots_.push_back(root);
    folders_->KeepOnFileSystem(root);
    ForgetFolders();
    return {};
}

std::string Machine::GrantHostPlace(HostPlace place) {
    const FileSystemPlace where = PlaceOf(place.hostPath);
    for (const DriveConfig& drive : config_.drives) {
        if (drive.folder && Holds(PlaceOf(DriveRoot(drive)), where))
            return place.hostPath.string() + " lies on drive " + drive.letter +
                   ": of the Windows machine, which must hold nothing of the program's own";
    }
    return hostPlaces_.Add(std::move(place));
}

bool Machine::TakeDriveRoom(const std::string& hostPath, std::uint64_t bytes) {
    for (DriveConfig& drive : config_.drives) {
        if (!drive.folder || !drive.freeBytes) continue;
        const std::string folder = (root_ / *drive.folder).lexically_normal().string() + "/";
        if (!hostPath.starts_with(folder)) continue;
        if (bytes > *drive.freeBytes) return false;
        *drive.freeBytes -= bytes;
        return true;
    }
    return true;
}

void Machine::Record(const nlohmann::json& event) const {
    if (journalReader_) {
        journalReader_(event.value("event", ""), event.dump());
        return;
    }
    if (!journalFailure_.empty()) return;
    const std::filesystem::path file = root_ / kJournal;
    if (journal_ == -1) {
        std::string problem;
        journal_ = hive::OpenRegularFile(AT_FDCWD, file.string(), O_WRONLY | O_APPEND | O_CREAT, problem);
        if (journal_ == -1) {
            journalFailure_ = file.string() + " " + problem;
            return;
        }
    }
    const std::string line = event.dump() + '\n';
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(journal_, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            journalFailure_ = file.string() + " could not be written: " + std::strerror(errno) +
                              "; the effects recorded after the failure are missing from it";
            return;
        }
        done += static_cast<size_t>(written);
    }
}

const std::string& Machine::JournalFailure() const { return journalFailure_; }

void Machine::SetJournalReader(std::function<void(const std::string&, const std::string&)> reader) { journalReader_ = std::move(reader); }

Machine& CurrentMachine() {
    if (!CurrentSlot()) throw std::logic_error("no machine image has been opened");
    return *CurrentSlot();
}

bool HasCurrentMachine() { return CurrentSlot() != nullptr; }

void SetCurrentMachine(std::unique_ptr<Machine> machine) { CurrentSlot() = std::move(machine); }

}  // namespace win32
