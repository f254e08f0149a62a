// tree-generator [--files N] [--seed S] [--plan-only | --replant] DRIVE_FOLDER PLANTED_LIST
//
// Writes the benchmark tree into DRIVE_FOLDER (the C folder of a machine image): a Windows XP
// system drive of N files (100000 by default), with one threat file per file signature and two
// near-misses per signature, and writes the paths of the threat files, relative to DRIVE_FOLDER,
// to PLANTED_LIST. Folders that already exist are reused whatever their letter case.
// --replant writes only the threat files again, after a scanner has deleted them;
// --plan-only prints what the tree would hold and writes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/TreePlan.h"
#include "definition/ThreatDefinition.h"
#include "tools/mkmachine/Generators.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Parent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Maps the plan's folder paths to the folders on disk, matching existing names without regard to
// case (the base image already holds WINDOWS and its registry folders) and creating the others.
class DriveFolders {
public:
    explicit DriveFolders(std::string root) : root_(std::move(root)) { actual_[""] = ""; }

    std::string HostPath(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

    const std::string& Resolve(const std::string& folder, bool create) {
        const std::string key = Lower(folder);
        if (auto found = actual_.find(key); found != actual_.end()) return found->second;
        const std::string parent = Resolve(Parent(folder), create);
        const std::string name = Leaf(folder);
        std::map<std::string, std::string>& entries = Listing(parent);
        auto existing = entries.find(Lower(name));
        std::string path = parent.empty() ? name : parent + "/" + name;
        if (existing != entries.end()) {
            path = parent.empty() ? existing->second : parent + "/" + existing->second;
        } else {
            if (!create) throw std::runtime_error("the folder " + HostPath(path) + " is missing: generate the tree again");
            if (mkdir(HostPath(path).c_str(), 0755) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot create the folder " + HostPath(path) + ": " + std::strerror(errno));
            entries[Lower(name)] = name;
        }
        return actual_[key] = path;
    }

private:
    std::map<std::string, std::string>& Listing(const std::string& folder) {
        auto [at, fresh] = listings_.try_emplace(folder);
        if (fresh) {
            if (DIR* listing = opendir(HostPath(folder).c_str())) {
                while (dirent* entry = readdir(listing)) at->second[Lower(entry->d_name)] = entry->d_name;
                closedir(listing);
            }
        }
        return at->second;
    }

    std::string root_;
    std::map<std::string, std::string> actual_;  // lower-case plan path -> path on disk
    std::map<std::string, std::map<std::string, std::string>> listings_;
};

// The bytes of ordinary files: slices of one block of noise, so that writing 3 GB costs only I/O.
class Noise {
public:
    static constexpr std::size_t kSpan = 8u << 20;

    Noise() : bytes_(2 * kSpan) {
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (std::size_t i = 0; i < bytes_.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(&bytes_[i], &state, 8);
        }
    }

    const std::uint8_t* Slice(std::size_t index) const { return &bytes_[(index * 2654435761u) % kSpan]; }

private:
    std::vector<std::uint8_t> bytes_;
};

void WriteFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    for (std::size_t done = 0; done < size;) {
        ssize_t written = write(fd, bytes + done, size - done);
        if (written <= 0) {
            close(fd);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(written);
    }
    if (close(fd) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// Where the machine image keeps a file's DOS attributes: the user.DOSATTRIB extended attribute,
// as Samba does, "0x" and the attributes in hexadecimal.
void WriteAttributes(const std::string& path, std::uint32_t attributes) {
    if (attributes == 0) return;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", attributes);
    if (lsetxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(length), 0) != 0)
        throw std::runtime_error("cannot set the attributes of " + path + ": " + std::strerror(errno));
}

Bytes PlantedBytes(const FileSignatureTable& table, const PlannedFile& file) {
    const SignatureChange change = file.kind == PlannedKind::FlippedThreat ? SignatureChange::FlipFirstByte
                                   : file.kind == PlannedKind::ShortThreat ? SignatureChange::OneByteShort
                                                                           : SignatureChange::None;
    // A short near-miss is made at the minimum size and cut by one byte.
    const std::size_t size = file.kind == PlannedKind::ShortThreat ? 0 : file.size;
    return ThreatFileBytes(table, file.signature, size, change, file.path);
}

// Says how large the tree is and how many files reach past the first signature's minimum size,
// the files whose content a scan must read beyond their first page.
void PrintSummary(const TreePlan& plan, const FileSignatureTable& table) {
    std::vector<std::uint64_t> minimums;
    for (int s = 0; s < table.SetCount; ++s) minimums.push_back(table.Sets[s].MinimumSize);
    std::sort(minimums.begin(), minimums.end());
    const std::uint64_t deep = minimums.size() > 1 ? minimums[1] : minimums.front();
    std::uint64_t total = 0, deepFiles = 0, withAttributes = 0;
    std::vector<std::uint64_t> sizes;
    for (const PlannedFile& file : plan.files) {
        total += file.size;
        if (file.size >= deep) ++deepFiles;
        if (file.attributes != 0) ++withAttributes;
        sizes.push_back(file.size);
    }
    std::sort(sizes.begin(), sizes.end());
    std::cout << "tree: " << plan.files.size() << " files in " << plan.folders.size() << " folders, "
              << total / (1024 * 1024) << " MiB; median " << sizes[sizes.size() / 2] << " bytes, 99th percentile "
              << sizes[sizes.size() * 99 / 100] << ", largest " << sizes.back() << "; " << deepFiles << " files of "
              << deep << " bytes or more; " << withAttributes << " hidden, system or read-only\n";
}

struct Options {
    std::size_t files = 100000;
    std::uint64_t seed = 2006;
    bool planOnly = false, replant = false;
    std::string drive, plantedList;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if ((word == "--files" || word == "--seed") && i + 1 < argc) {
            (word == "--files" ? options.files : options.seed) = std::stoull(argv[++i]);
        } else if (word == "--plan-only") {
            options.planOnly = true;
        } else if (word == "--replant") {
            options.replant = true;
        } else if (word.rfind("--", 0) == 0) {
            throw std::invalid_argument("unknown option " + word);
        } else {
            positional.push_back(word);
        }
    }
    if (positional.size() != 2 || (options.planOnly && options.replant))
        throw std::invalid_argument("expected DRIVE_FOLDER and PLANTED_LIST");
    options.drive = positional[0];
    options.plantedList = positional[1];
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ReadOptions(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tree-generator: " << error.what() << "\n"
                  << "usage: tree-generator [--files N] [--seed S] [--plan-only | --replant] DRIVE_FOLDER PLANTED_LIST\n";
        return 2;
    }
    try {
        const FileSignatureTable& table = *TolvaneDefinition().FileSignatures;
        const TreePlan plan = PlanWindowsTree(options.files, options.seed, table);
        PrintSummary(plan, table);
        if (options.planOnly) return 0;

        DriveFolders folders(options.drive);
        if (!options.replant)
            for (const std::string& folder : plan.folders) folders.Resolve(folder, true);
        const Noise noise;
        std::vector<std::string> planted;
        for (std::size_t i = 0; i < plan.files.size(); ++i) {
            const PlannedFile& file = plan.files[i];
            const std::string path = folders.Resolve(Parent(file.path), !options.replant) + "/" + Leaf(file.path);
            const std::string relative = path.front() == '/' ? path.substr(1) : path;
            if (file.kind == PlannedKind::Threat) planted.push_back(relative);
            if (options.replant && file.kind != PlannedKind::Threat) continue;
            if (file.kind == PlannedKind::Filler) {
                WriteFile(folders.HostPath(relative), noise.Slice(i), file.size);
            } else {
                const Bytes bytes = PlantedBytes(table, file);
                WriteFile(folders.HostPath(relative), bytes.data(), bytes.size());
            }
            WriteAttributes(folders.HostPath(relative), file.attributes);
        }
        std::sort(planted.begin(), planted.end());
        std::ofstream list(options.plantedList, std::ios::trunc);
        for (const std::string& path : planted) list << path << "\n";
        if (!list.flush()) throw std::runtime_error("cannot write " + options.plantedList);
    } catch (const std::exception& error) {
        std::cerr << "tree-generator: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
