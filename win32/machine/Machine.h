// The Windows computer that this process runs against: a machine image on the host.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/HostLocation.h"
#include "machine/HostPlaces.h"
#include "machine/MachineConfig.h"

namespace win32 {

struct HostPath {
    std::filesystem::path path;  // where the Windows path lies in the image
    bool exists = false;         // the last component exists (it may be a symbolic link: never follow it)
};

class FolderCache;

// Whether Locate looks up the last component of a path (false: it is a pattern or a new name).
enum class LeafLookup { Find, Skip };

// Where a path may lead. The places granted on the host are the program's own files, named by
// the person who runs it; a path that the drive gives (a hive's file named in its registry)
// leads to the drive's letters only, whatever its text.
enum class Reach { DrivesAndOwnFiles, DrivesOnly };

// A file that a process of the machine holds open (ProcessConfig::openFiles), as the image had it
// when the program first asked. A process holds a file, not its name: the file stays held when it
// is renamed, and a file put under its name later is not held.
struct HeldFile {
    dev_t device;
    ino_t inode;
    size_t process;  // in Config().processes
    size_t file;     // in that process's openFiles
};

class Machine {
public:
    // Opens an image directory: a machine image (with machine.json), or a mounted Windows drive
    // whose Windows is the one in the folder `windows` when given. Throws std::runtime_error
    // naming what is wrong, and refuses a folder that holds both a description and a Windows.
    static std::unique_ptr<Machine> Open(const std::filesystem::path& directory,
                                         const std::optional<std::string>& windows = std::nullopt);

    Machine(std::filesystem::path root, MachineConfig config);
    ~Machine();

    const std::filesystem::path& Root() const { return root_; }
    const MachineConfig& Config() const { return config_; }
    MachineConfig& MutableConfig() { return config_; }
    const DriveConfig* Drive(char letter) const;
    // The held files that the image has, looked up on the first call, in the order of their device
    // and inode; a held name that it lacks holds nothing.
    const std::vector<HeldFile>& HeldFiles() const;
    // Where each process and thread id of Config().processes stands, indexed on the first call:
    // the process and thread calls find an id at once, however many processes the machine runs.
    const ProcessIndex& ProcessIds() const;
    // The host folder of one of Config().drives that has a folder. The drives of a machine stay
    // as it was opened with: every path of the image is located from these folders.
    const std::filesystem::path& DriveRoot(const DriveConfig& drive) const;

    // Maps a Windows path (drive-absolute, "\\?\" prefixed, rooted or relative to the current
    // directory) into the image. Names are matched without regard to case; "." and ".." are
    // resolved by their text and never climb above a drive's root; a symbolic link is never
    // followed. On failure returns nothing and sets `error` to the Win32 code.
    std::optional<HostPath> Resolve(std::string_view windowsPath, DWORD& error,
                                    Reach reach = Reach::DrivesAndOwnFiles) const;
    // The same mapping, as an entry of an open folder: for calls at any depth of the image.
    std::optional<HostLocation> Locate(std::string_view windowsPath, DWORD& error,
                                       LeafLookup leaf = LeafLookup::Find,
                                       Reach reach = Reach::DrivesAndOwnFiles) const;
    // The full form of a Windows path ("X:\\name\\name"), made as Windows makes it, whether or not
    // the path exists.
    std::optional<std::string> FullPath(std::string_view windowsPath, DWORD& error) const;
    // Folders of the image were renamed: folders kept open for Locate are let go.
    void ForgetFolders() const;

    // A further drive of a mounted Windows drive's computer, at a folder of the host; refused
    // with a message when its letter is taken or its folder overlaps another drive's.
    std::string AddDrive(char letter, const std::filesystem::path& folder);
    // Lets the run reach a place of the host (its log, report, quarantine); refused with a message
    // when the place lies on one of the machine's drives.
    std::string GrantHostPlace(HostPlace place);
    const HostPlaces& GrantedHostPlaces() const { return hostPlaces_; }

    // Takes `bytes` of the room left on the drive that holds the host path, as machine.json limits
    // it (drives[].freeBytes); false, taking nothing, when they do not fit.
    bool TakeDriveRoom(const std::string& hostPath, std::uint64_t bytes);

    // Appends one effect to the image's journal (journal.jsonl), one JSON object per line, or
    // hands it to the journal's reader when one is set. A journal that cannot be written takes no
    // more lines; JournalFailure then says why.
    void Record(const nlohmann::json& event) const;
    const std::string& JournalFailure() const;
    // Sends each event's name and its journal line (without the line end) to `reader` instead of
    // journal.jsonl: for a mounted Windows drive, which must hold nothing of the program's own.
    void SetJournalReader(std::function<void(const std::string&, const std::string&)> reader);

private:
    // Where a path lies: the host folder it starts from (a drive's, or a granted host place's
    // parent) and the names below it.
    struct PlacedPath {
        const std::filesystem::path* root;
        std::vector<std::string> names;
        bool endsWithSeparator;
        std::shared_ptr<const HostDescriptor> heldRoot;  // a granted host place's folder, held open
        bool onHost = false;
    };
    std::optional<PlacedPath> Place(std::string_view windowsPath, DWORD& error, Reach reach) const;

    std::filesystem::path root_;
    MachineConfig config_;
    std::deque<std::filesystem::path> driveRoots_;  // those of config_.drives, in their order; paths to them are kept
    std::unique_ptr<FolderCache> folders_;
    struct RecentFolder;
    mutable std::unique_ptr<RecentFolder> recent_;
    mutable std::optional<std::vector<HeldFile>> heldFiles_;
    mutable std::optional<ProcessIndex> processIds_;
    mutable int journal_ = -1;
    mutable std::string journalFailure_;
    std::function<void(const std::string&, const std::string&)> journalReader_;
    HostPlaces hostPlaces_;
};

// The machine of this process; throws std::logic_error when no image has been opened.
Machine& CurrentMachine();
bool HasCurrentMachine();
void SetCurrentMachine(std::unique_ptr<Machine> machine);

}  // namespace win32
