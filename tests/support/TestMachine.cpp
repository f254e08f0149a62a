#include "support/TestMachine.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/RemovalState.h"
#include "machine/Machine.h"
#include "registry/Registry.h"
#include "tools/mkmachine/ImageBuilder.h"
#include "win32/image.h"

namespace test {

namespace {

std::filesystem::path MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mendrix-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

}  // namespace

TempFolder::TempFolder() : path_(MakeTempFolder()) {}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string ReadFileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TestMachine::TestMachine() : root_(MakeTempFolder()) {
    descriptionDir_ = root_ / "description";
    image_ = root_ / "image";
    std::filesystem::create_directories(descriptionDir_ / "registry");
    description_ = {
        {"windows", {{"platform", "NT"}, {"major", 5}, {"minor", 1}, {"build", 2600}, {"servicePack", "Service Pack 2"}}},
        {"windowsDirectory", "C:\\WINDOWS"},
        {"drives", nlohmann::json::array({{{"letter", "C"}, {"type", "fixed"}, {"folder", "C"}}})},
    };
}

TestMachine::~TestMachine() {
    win32::SetCurrentMachine(nullptr);
    win32::TheRegistry().Reset();
    ResetRemovalState();
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

void TestMachine::AddRegistry(const std::string& text) {
    std::ofstream file(descriptionDir_ / "registry" / ("part" + std::to_string(regFiles_++) + ".reg"));
    file << "Windows Registry Editor Version 5.00\n\n" << text << "\n";
}

void TestMachine::AddFiles(const std::string& lines) {
    std::ofstream file(descriptionDir_ / "files.txt", std::ios::app);
    file << lines << "\n";
}

void TestMachine::Build() {
    if (built_) return;
    std::ofstream(descriptionDir_ / "machine.json") << description_.dump(2);
    BuildMachineImage(descriptionDir_, image_);
    built_ = true;
}

void TestMachine::Open() {
    Build();
    ResetRemovalState();
    std::string error = win32::OpenMachineImage(image_);
    if (!error.empty()) throw std::runtime_error("the test machine does not open: " + error);
}

std::filesystem::path TestMachine::HostPath(const std::string& windowsPath) const {
    return win32::HostPathOf(windowsPath);
}

std::vector<nlohmann::json> TestMachine::Journal() const {
    std::vector<nlohmann::json> events;
    std::ifstream file(image_ / "journal.jsonl");
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return events;
}

}  // namespace test
