// A copy of a built sample machine, for one test to change.
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace test
