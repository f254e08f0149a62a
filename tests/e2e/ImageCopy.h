// A copy of a built sample machine, for one test to change, and what a test reads back from it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace test
