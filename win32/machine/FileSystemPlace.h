// Where a place of the host lies, as its file system knows it: the file system (its device) and the
// path inside it. Two names of one folder, however spelt ("/mnt/c", "/mnt/c/", "//mnt/c", a link
// to it, a bind mount of it elsewhere), give the same place, so drives and the run's own files are
// compared by what they are rather than by how they are written.
#pragma once

#include <filesystem>
#include <string>

namespace win32 {

struct FileSystemPlace {
    std::string device;  // "major:minor" of the file system
    std::string path;    // inside that file system, from its root: "/", "/WINDOWS/TEMP"
};

// The place of the host path `path`: its longest existing beginning is resolved (links followed,
// as the host resolves them), and the names beyond it are taken as written.
FileSystemPlace PlaceOf(const std::filesystem::path& path);

// Whether `inner` is `outer` or lies below it.
bool Holds(const FileSystemPlace& outer, const FileSystemPlace& inner);

// Whether `path` is the root folder of the host.
bool IsHostRoot(const std::filesystem::path& path);

}  // namespace win32
