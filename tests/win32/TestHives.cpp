#include "TestHives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

#include "hive/EmptyHive.h"
#include "hive/Hive.h"
#include "regfile/RegApply.h"
#include "regfile/RegParser.h"
#include "registry/Registry.h"

namespace testhives {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mendrix-registry-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path BuildHive(const std::filesystem::path& file, const std::string& mountPoint,
                                std::string_view regText) {
    win32::hive::CreateEmptyHive(file);
    win32::hive::Hive hive = win32::hive::Hive::Open(file, win32::hive::OpenMode::ReadWrite);
    const std::vector<regfile::RegRecord> records = regfile::ParseRegText(regText);
    const regfile::HiveTarget target{mountPoint, &hive};
    regfile::ApplyRegRecords(records, std::span(&target, 1));
    hive.CommitAtomically();
    return file;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FileNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

void MountHive(const std::filesystem::path& directory, const std::string& fileName, const std::string& mountPoint,
               std::string_view regText, const std::string& regRoot) {
    const std::filesystem::path file =
        BuildHive(directory / fileName, regRoot.empty() ? mountPoint : regRoot, regText);
    const win32::RegistryStatus status = win32::TheRegistry().Mount(mountPoint, file);
    ASSERT_TRUE(status.Ok()) << status.Message();
}

void RegistryTest::SetUp() { win32::TheRegistry().Reset(); }

void RegistryTest::TearDown() { win32::TheRegistry().Reset(); }

}  // namespace testhives
