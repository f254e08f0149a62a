// A copy of a built sample machine, for one test to change, and what a test reads back from it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestMachine.h"

namespace test {

class ImageCopy {
public:
    explicit ImageCopy(const std::string& sample) {
        std::filesystem::copy(std::filesystem::path(SAMPLE_IMAGES) / sample, folder_.Path() / "image",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
    std::filesystem::path Path() const { return folder_.Path() / "image"; }
    std::string Dir() const { return Path().string(); }

private:
    TempFolder folder_;
};

// The events of one kind ("MessageBox", "RegLoadKey", ...) that the image's journal holds.
inline std::vector<nlohmann::json> JournalEvents(const ImageCopy& image, const std::string& kind) {
    std::vector<nlohmann::json> events;
    std::ifstream file(image.Path() / "journal.jsonl");
    for (std::string line; std::getline(file, line);) {
        nlohmann::json event = nlohmann::json::parse(line);
        if (event["event"] == kind) events.push_back(std::move(event));
    }
    return events;
}

// Every file's size and modification time and every folder's name, but the log and the journal
// that a run writes (a folder's time changes when the log is made in it).
using ImageSnapshot = std::map<std::string, std::pair<std::uintmax_t, long>>;

inline ImageSnapshot Snapshot(const ImageCopy& image) {
    ImageSnapshot files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(image.Path())) {
        std::string name = entry.path().filename().string();
        if (name == "Kestrom.log" || name == "journal.jsonl") continue;
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        files[entry.path().string()] =
            S_ISDIR(info.st_mode)
                ? std::pair<std::uintmax_t, long>{0, 0}
                : std::pair<std::uintmax_t, long>{static_cast<std::uintmax_t>(info.st_size),
                                                  info.st_mtim.tv_nsec + info.st_mtime};
    }
    return files;
}

}  // namespace test
