#include "tools/mkmachine/ImageBuilder.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "definition/ThreatDefinition.h"
#include "hive/EmptyHive.h"
#include "hive/Hive.h"
#include "hive/TextEncoding.h"
#include "kernel32/DosAttributes.h"
#include "machine/MachineConfig.h"
#include "machine/NoCase.h"
#include "machine/RegistryMounts.h"
#include "regfile/RegApply.h"
#include "regfile/RegFileReader.h"
#include "tools/mkmachine/FileList.h"
#include "tools/mkmachine/Generators.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Image {
    fs::path root;
    win32::MachineConfig config;
};

std::vector<std::string> Components(const std::string& windowsPath) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : windowsPath.substr(2)) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// The host path of a Windows path of the image, creating the folders on the way (an existing
// folder is reused whatever the case of its name).
fs::path PlaceInImage(const Image& image, const std::string& windowsPath, bool lastIsFolder) {
    if (windowsPath.size() < 3 || windowsPath[1] != ':' || (windowsPath[2] != '\\' && windowsPath[2] != '/'))
        throw std::runtime_error("\"" + windowsPath + "\" is not a full Windows path such as C:\\folder\\file");
    char letter = win32::UpperAscii(windowsPath[0]);
    const win32::DriveConfig* drive = nullptr;
    for (const auto& candidate : image.config.drives)
        if (candidate.letter == letter) drive = &candidate;
    if (drive == nullptr || !drive->folder)
        throw std::runtime_error("\"" + windowsPath + "\" lies on no drive of the machine that holds files");
    fs::path host = image.root / *drive->folder;
    std::vector<std::string> parts = Components(windowsPath);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..")
            throw std::runtime_error("\"" + windowsPath + "\" must not contain . or ..");
        std::string name = parts[i];
        for (const auto& entry : fs::directory_iterator(host))
            if (win32::EqualNoCase(entry.path().filename().string(), name)) name = entry.path().filename().string();
        host /= name;
        if (i + 1 < parts.size() || lastIsFolder) fs::create_directories(host);
    }
    return host;
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error(file.string() + ": cannot be written");
}

DWORD ParseAttributes(const std::string& letters, const std::string& where) {
    DWORD attributes = 0;
    for (char c : letters) {
        switch (win32::UpperAscii(c)) {
            case 'R': attributes |= 0x01; break;
            case 'H': attributes |= 0x02; break;
            case 'S': attributes |= 0x04; break;
            case 'A': attributes |= 0x20; break;
            default: throw std::runtime_error(where + ": attribute letters are R, H, S and A");
        }
    }
    return attributes;
}

std::size_t SizeOption(const FileEntry& entry, const std::string& where) {
    auto found = entry.options.find("size");
    if (found == entry.options.end()) return 0;
    try {
        return static_cast<std::size_t>(std::stoull(found->second));
    } catch (const std::exception&) {
        throw std::runtime_error(where + ": size must be a number of bytes");
    }
}

Bytes ContentOf(const FileEntry& entry, const fs::path& description, const std::string& where) {
    const auto& options = entry.options;
    if (entry.kind == "threat") {
        auto signature = options.find("signature");
        if (signature == options.end()) throw std::runtime_error(where + ": a threat needs signature=K");
        SignatureChange change = SignatureChange::None;
        if (auto found = options.find("change"); found != options.end()) {
            if (found->second == "flip") {
                change = SignatureChange::FlipFirstByte;
            } else if (found->second == "short") {
                change = SignatureChange::OneByteShort;
            } else {
                throw std::runtime_error(where + ": change is flip or short");
            }
        }
        return ThreatFileBytes(*TolvaneDefinition().FileSignatures, std::stoi(signature->second),
                               SizeOption(entry, where), change, entry.path);
    }
    if (entry.kind == "pe") {
        std::uint32_t timeStamp = 0x41107B1F;
        if (auto found = options.find("timestamp"); found != options.end())
            timeStamp = static_cast<std::uint32_t>(std::stoul(found->second, nullptr, 0));
        return FileProtectionLibrary(options.count("patched") != 0, timeStamp);
    }
    if (auto found = options.find("text"); found != options.end()) return Bytes(found->second.begin(), found->second.end());
    if (auto found = options.find("from"); found != options.end()) {
        std::ifstream stream(description / found->second, std::ios::binary);
        if (!stream) throw std::runtime_error(where + ": " + (description / found->second).string() + " cannot be read");
        return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return FillerBytes(entry.path, SizeOption(entry, where));
}

void CreateFiles(const Image& image, const fs::path& description) {
    fs::path list = description / "files.txt";
    if (!fs::exists(list)) return;
    for (const FileEntry& entry : ReadFileList(list)) {
        std::string where = list.string() + ":" + std::to_string(entry.line);
        try {
            fs::path host = PlaceInImage(image, entry.path, entry.kind == "dir");
            if (entry.kind != "dir") WriteBytes(host, ContentOf(entry, description, where));
            if (auto found = entry.options.find("attributes"); found != entry.options.end())
                win32::WriteDosAttributes(host, ParseAttributes(found->second, where));
        } catch (const std::runtime_error& error) {
            std::string message = error.what();
            throw std::runtime_error(message.starts_with(where) ? message : where + ": " + message);
        }
    }
}

std::vector<regfile::RegRecord> ReadRegistryRecords(const std::vector<fs::path>& layers) {
    std::vector<regfile::RegRecord> records;
    for (const fs::path& layer : layers) {
    fs::path folder = layer / "registry";
    if (!fs::is_directory(folder)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".reg") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::vector<regfile::RegRecord> more = regfile::ParseRegFile(file);
        records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    }
    return records;
}

bool IsUserKey(const std::string& keyPath) {
    std::string upper = win32::ToUpperAscii(keyPath);
    return upper.starts_with("HKEY_CURRENT_USER") ||
           (upper.starts_with("HKEY_USERS\\") && !upper.starts_with("HKEY_USERS\\.DEFAULT"));
}

// The SIDs that the records give keys to under HKEY_USERS, and the current user's.
std::vector<std::string> UsersOf(const std::vector<regfile::RegRecord>& records, const std::string& currentUser) {
    std::vector<std::string> users;
    if (!currentUser.empty()) users.push_back(currentUser);
    for (const auto& record : records) {
        if (!win32::ToUpperAscii(record.keyPath).starts_with("HKEY_USERS\\")) continue;
        std::string sid = record.keyPath.substr(11, record.keyPath.find('\\', 11) - 11);
        if (sid.empty() || win32::EqualNoCase(sid, ".DEFAULT")) continue;
        if (std::none_of(users.begin(), users.end(), [&](const std::string& u) { return win32::EqualNoCase(u, sid); }))
            users.push_back(sid);
    }
    return users;
}

// The profile folder of `sid` as the SOFTWARE hive being built lists it.
std::optional<std::string> ProfileFolder(const win32::hive::Hive& software, const win32::MachineConfig& config,
                                         const std::string& sid) {
    auto key = software.FindKeyPath("Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid);
    if (!key) return std::nullopt;
    auto value = software.FindValue(*key, "ProfileImagePath");
    if (!value) return std::nullopt;
    std::u16string text = win32::hive::LittleEndianToUtf16(software.ReadValue(*value).bytes);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    std::string folder = win32::hive::Utf16ToCp1252(text);
    for (const auto& [name, replacement] : config.environment) {
        std::string macro = "%" + name + "%";
        for (size_t at; (at = win32::ToUpperAscii(folder).find(win32::ToUpperAscii(macro))) != std::string::npos;)
            folder.replace(at, macro.size(), replacement);
    }
    return folder;
}

void BuildRegistry(const Image& image, const std::vector<fs::path>& layers) {
    std::vector<regfile::RegRecord> records = ReadRegistryRecords(layers);
    std::vector<std::unique_ptr<win32::hive::Hive>> hives;
    std::vector<regfile::HiveTarget> targets;
    win32::hive::Hive* software = nullptr;
    auto createHive = [&](const std::string& keyPath, const std::string& windowsPath) {
        fs::path host = PlaceInImage(image, windowsPath, false);
        win32::hive::CreateEmptyHive(host);
        hives.push_back(std::make_unique<win32::hive::Hive>(win32::hive::Hive::Open(host, win32::hive::OpenMode::ReadWrite)));
        targets.push_back({keyPath, hives.back().get()});
        return hives.back().get();
    };
    for (const win32::HiveLocation& location : win32::SystemHives(image.config)) {
        win32::hive::Hive* hive = createHive(location.keyPath, location.windowsPath);
        if (win32::EqualNoCase(location.keyPath, "HKEY_LOCAL_MACHINE\\SOFTWARE")) software = hive;
    }

    std::vector<regfile::RegRecord> machineRecords;
    std::vector<regfile::RegRecord> userRecords;
    for (auto& record : records) (IsUserKey(record.keyPath) ? userRecords : machineRecords).push_back(std::move(record));
    regfile::ApplyRegRecords(machineRecords, targets);

    if (image.config.version.IsNT()) {
        for (const std::string& sid : UsersOf(userRecords, image.config.currentUser)) {
            std::optional<std::string> folder = software ? ProfileFolder(*software, image.config, sid) : std::nullopt;
            if (!folder)
                throw std::runtime_error("the user " + sid + " has registry keys but no ProfileList entry with a ProfileImagePath");
            PlaceInImage(image, *folder, true);
            win32::hive::Hive* hive = createHive("HKEY_USERS\\" + sid, *folder + "\\NTUSER.DAT");
            if (win32::EqualNoCase(sid, image.config.currentUser)) targets.push_back({"HKEY_CURRENT_USER", hive});
        }
    } else if (!image.config.currentUser.empty()) {
        targets.push_back({"HKEY_CURRENT_USER", targets.back().hive});
    }
    regfile::ApplyRegRecords(userRecords, targets);
    for (auto& hive : hives) hive->CommitAtomically();
}

// machine.json of the image: the description's, with generated memory written out.
json ImageMachineJson(json document) {
    auto processes = document.find("processes");
    if (processes == document.end() || !processes->is_array()) return document;
    for (json& process : *processes) {
        auto memory = process.find("memory");
        if (memory == process.end() || !memory->is_array()) continue;
        for (json& region : *memory) {
            auto signature = region.find("processSignature");
            if (signature == region.end()) continue;
            Bytes bytes = ProcessSignatureBytes(*TolvaneDefinition().ProcessSignatures, signature->get<int>(),
                                                process.value("image", std::string("process")));
            std::string hex;
            static const char kDigits[] = "0123456789abcdef";
            for (std::uint8_t b : bytes) {
                hex.push_back(kDigits[b >> 4]);
                hex.push_back(kDigits[b & 15]);
            }
            region.erase("processSignature");
            region["hex"] = hex;
        }
    }
    return document;
}

// Reads the description's machine.json over those of the descriptions it is based on, and
// lists the description folders from the first base to itself.
json LoadDescription(const fs::path& description, std::vector<fs::path>& layers, int depth = 0) {
    fs::path file = description / "machine.json";
    std::ifstream stream(file);
    if (!stream) throw std::runtime_error(file.string() + ": cannot be read");
    json document = json::parse(stream, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw std::runtime_error(file.string() + ": is not a valid JSON object");
    json merged = json::object();
    if (auto base = document.find("basedOn"); base != document.end()) {
        if (!base->is_string() || depth > 8)
            throw std::runtime_error(file.string() + ": basedOn must name the folder of another description");
        merged = LoadDescription(description / base->get<std::string>(), layers, depth + 1);
        document.erase("basedOn");
    }
    merged.update(document);
    layers.push_back(description);
    return merged;
}

}  // namespace

void BuildMachineImage(const fs::path& description, const fs::path& output) {
    std::vector<fs::path> layers;
    json document = LoadDescription(description, layers);
    Image image{output, win32::ParseMachineConfig(ImageMachineJson(document), (description / "machine.json").string())};

    if (fs::exists(output) && !fs::is_empty(output))
        throw std::runtime_error(output.string() + ": exists and is not empty; give a new folder for the image");
    fs::create_directories(output);
    for (const win32::DriveConfig& drive : image.config.drives)
        if (drive.folder) fs::create_directories(output / *drive.folder);
    PlaceInImage(image, image.config.SystemDirectory(), true);

    BuildRegistry(image, layers);
    for (const fs::path& layer : layers) CreateFiles(image, layer);

    std::ofstream machineJson(output / "machine.json");
    machineJson << ImageMachineJson(document).dump(2) << "\n";
    if (!machineJson) throw std::runtime_error((output / "machine.json").string() + ": cannot be written");
}
