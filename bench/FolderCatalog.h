// The folders of the benchmark tree and what lives in each: how many files it holds relative to
// the others, how its files are named and which extensions they carry, after the shape of a
// Windows XP system drive with a few dozen installed programs and five users.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

enum class NameStyle {
    Words,         // made-up words: "kalorsrv.dll"
    CacheEntry,    // browser cache: "venmi[1].gif"
    Cookie,        // "alice@tornet[2].txt"
    RestorePoint,  // restore-point copies: "A0001234.dll"
    Recycled,      // recycle bin: "Dc12.doc"
};

struct FolderKind {
    std::string path;  // relative to the drive's folder, '/' between names
    double weight = 0;  // share of the files, relative to the other folders
    NameStyle style = NameStyle::Words;
    std::vector<std::pair<std::string, double>> extensions;  // extension and its relative share
    std::string owner;  // the user of a cookie folder
};

// The whole catalog; counts and names of the varying folders (programs, assemblies, updates,
// cache folders) come from `random`.
std::vector<FolderKind> WindowsFolderCatalog(std::mt19937_64& random);
