#include "machine/Machine.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "machine/MountedDrive.h"
#include "machine/NoCase.h"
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

bool ExistsNoFollow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` whose name equals `name` without regard to case.
std::optional<std::string> FindEntry(const std::filesystem::path& directory, const std::string& name) {
    if (ExistsNoFollow(directory / name)) return name;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        std::string candidate = entry.path().filename().string();
        if (EqualNoCase(candidate, name)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> SplitComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

}  // namespace

std::unique_ptr<Machine> Machine::Open(const std::filesystem::path& directory) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        throw std::runtime_error(directory.string() + ": not a directory; give the folder of a machine image");
    std::filesystem::path root = std::filesystem::canonical(directory, error);
    if (error) throw std::runtime_error(directory.string() + ": " + error.message());
    std::filesystem::path description = root / "machine.json";
    if (std::filesystem::exists(description, error)) {
        MachineConfig config = LoadMachineConfig(description);
        for (const DriveConfig& drive : config.drives) {
            if (drive.folder && !IsDirectoryNoFollow(root / *drive.folder))
                throw std::runtime_error(description.string() + ": the folder \"" + drive.folder->string() +
                                         "\" of drive " + drive.letter + ": is missing from the image");
        }
        return std::make_unique<Machine>(root, std::move(config));
    }
    return std::make_unique<Machine>(root, DescribeMountedSystemDrive(root));
}

Machine::Machine(std::filesystem::path root, MachineConfig config)
    : root_(std::move(root)), config_(std::move(config)) {}

const DriveConfig* Machine::Drive(char letter) const {
    for (const DriveConfig& drive : config_.drives)
        if (drive.letter == UpperAscii(letter)) return &drive;
    return nullptr;
}

std::optional<HostPath> Machine::Resolve(std::string_view windowsPath, DWORD& error) const {
    std::string_view text = windowsPath;
    if (text.starts_with("\\\\?\\")) text.remove_prefix(4);
    if (text.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::string full;
    if (text.size() >= 2 && text[1] == ':') {
        full = std::string(text);
    } else if (text[0] == '\\' || text[0] == '/') {
        if (text.size() > 1 && (text[1] == '\\' || text[1] == '/')) {
            error = ERROR_BAD_NETPATH;  // UNC names lead to no other computer from an image
            return std::nullopt;
        }
        full = config_.currentDirectory.substr(0, 2) + std::string(text);
    } else {
        full = config_.currentDirectory + "\\" + std::string(text);
    }
    const DriveConfig* drive = Drive(full[0]);
    if (drive == nullptr) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    if (!drive->folder) {
        error = ERROR_NOT_READY;
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::string& part : SplitComponents(std::string_view(full).substr(2))) {
        if (part == ".") continue;
        if (part == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(part));
    }
    HostPath result{root_ / *drive->folder, true};
    for (size_t i = 0; i < names.size(); ++i) {
        bool last = i + 1 == names.size();
        std::optional<std::string> actual = result.exists ? FindEntry(result.path, names[i]) : std::nullopt;
        if (!last && !(actual && IsDirectoryNoFollow(result.path / *actual))) {
            error = ERROR_PATH_NOT_FOUND;
            return std::nullopt;
        }
        result.path /= actual ? *actual : names[i];
        result.exists = actual.has_value();
    }
    return result;
}

void Machine::Record(const nlohmann::json& event) const {
    std::ofstream journal(root_ / "journal.jsonl", std::ios::app);
    journal << event.dump() << '\n';
}

Machine& CurrentMachine() {
    if (!CurrentSlot()) throw std::logic_error("no machine image has been opened");
    return *CurrentSlot();
}

bool HasCurrentMachine() { return CurrentSlot() != nullptr; }

void SetCurrentMachine(std::unique_ptr<Machine> machine) { CurrentSlot() = std::move(machine); }

}  // namespace win32
