// Any file given as a hive: the check refuses it or hivex opens it, and then every key, value and
// list can be read and the hive changed and written back without hivex aborting, looping or
// reading outside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hive/Hive.h"
#include "hive/HiveError.h"

namespace {

namespace fs = std::filesystem;
using win32::hive::Hive;
using win32::hive::HiveError;
using win32::hive::NodeId;

const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("hive-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

void ReadEverything(const Hive& hive) {
    std::vector<NodeId> pending{hive.Root()};
    while (!pending.empty()) {
        const NodeId node = pending.back();
        pending.pop_back();
        hive.NodeName(node);
        hive.NodeTimestamp(node);
        for (auto value : hive.Values(node)) {
            hive.ValueName(value);
            hive.ReadValue(value);
        }
        for (NodeId child : hive.Children(node)) pending.push_back(child);
    }
}

// The changes a run makes: a value set and deleted, a key added, a key deleted, the hive written.
void ChangeAndCommit(Hive& hive) {
    const NodeId root = hive.Root();
    const std::uint8_t data[] = {1, 0, 0, 0};
    hive.SetValue(root, "Fuzz", 4, data);
    hive.DeleteValue(root, "Fuzz");
    if (const auto first = hive.ChildAt(root, 0)) hive.DeleteKey(*first);
    hive.EnsureKeyPath("Added\\Key");
    hive.CommitAtomically(WorkFolder() / "written");
}

// The header's checksum made to match, so that changed bytes anywhere reach the checks behind it.
std::vector<std::uint8_t> WithChecksum(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() < 0x200) return bytes;
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < 0x1FC; offset += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data() + offset, 4);
        sum ^= word;
    }
    std::memcpy(bytes.data() + 0x1FC, &sum, 4);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = WorkFolder() / "hive";
    const std::vector<std::uint8_t> bytes = WithChecksum(data, size);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    try {
        Hive hive = Hive::Open(file, win32::hive::OpenMode::ReadWrite);
        ReadEverything(hive);
        ChangeAndCommit(hive);
    } catch (const HiveError&) {
        return 0;
    }
    // What hivex wrote from a hive the check passed must pass the check again.
    try {
        Hive written = Hive::Open(WorkFolder() / "written", win32::hive::OpenMode::ReadOnly);
        ReadEverything(written);
    } catch (const HiveError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::abort();
    }
    return 0;
}
