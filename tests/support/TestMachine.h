// A machine image made for one test: a description written by the test, built by the image
// builder into a temporary folder, and opened as the machine of the test process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test {

class TestMachine {
public:
    // Starts from a Windows XP machine with drive C: and nobody logged on.
    TestMachine();
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    nlohmann::json& Description() { return description_; }
    // Adds a .reg file (its text without the header line) to the description.
    void AddRegistry(const std::string& text);
    // Adds lines to the description's files.txt.
    void AddFiles(const std::string& lines);

    // Builds the image without opening it.
    void Build();
    // Builds the image and opens it as this process's machine; the engine's state is reset.
    void Open();

    const std::filesystem::path& Image() const { return image_; }
    std::filesystem::path HostPath(const std::string& windowsPath) const;
    // The events of the image's journal, in order.
    std::vector<nlohmann::json> Journal() const;

private:
    std::filesystem::path root_;
    std::filesystem::path descriptionDir_;
    std::filesystem::path image_;
    nlohmann::json description_;
    int regFiles_ = 0;
    bool built_ = false;
};

// A fresh temporary folder, removed with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& file);

}  // namespace test
