// Tiny hives built from .reg text in a temporary folder, for the registry tests.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace testhives {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes the hive `file` holding the keys of `regText` that lie below `mountPoint`.
std::filesystem::path BuildHive(const std::filesystem::path& file, const std::string& mountPoint,
                                std::string_view regText);

std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);
// The files in `directory`, by name.
std::vector<std::string> FileNames(const std::filesystem::path& directory);

// Little-endian bytes of UTF-16 text, as a hive stores strings.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text);

// Builds the hive `directory`/`fileName` from the keys of `regText` below `regRoot` (by
// default `mountPoint`) and mounts it at `mountPoint` in the process registry; a failure to
// mount fails the test.
void MountHive(const std::filesystem::path& directory, const std::string& fileName, const std::string& mountPoint,
               std::string_view regText, const std::string& regRoot = {});

// Caps the size of files this process writes, so that writing a grown hive fails halfway, as
// on a full disk. Root is bound by the cap too.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit capped = saved_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit saved_{};
    sighandler_t previousHandler_;
};

// A test of the process registry: it starts empty and is emptied again afterwards.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TemporaryDirectory directory_;
};

}  // namespace testhives
