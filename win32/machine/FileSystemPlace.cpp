#include "machine/FileSystemPlace.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace win32 {
namespace {

// A mount of /proc/self/mountinfo: which folder of which file system appears where.
struct Mount {
    std::string device;  // "major:minor"
    std::string root;    // the folder of the file system that is mounted
    std::string point;   // where it appears
};

// mountinfo writes a blank, a tab, a line end and a backslash as "\040", "\011", "\012", "\134".
std::string Unescaped(const std::string& field) {
    std::string text;
    for (size_t at = 0; at < field.size(); ++at) {
        const bool escape = field[at] == '\\' && at + 3 < field.size() &&
                            field.substr(at + 1, 3).find_first_not_of("01234567") == std::string::npos;
        if (escape) {
            text += static_cast<char>(std::stoi(field.substr(at + 1, 3), nullptr, 8));
            at += 3;
        } else {
            text += field[at];
        }
    }
    return text;
}

std::vector<Mount> ReadMounts() {
    std::vector<Mount> mounts;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point)
            mounts.push_back({device, Unescaped(root), Unescaped(point)});
    }
    return mounts;
}

// Whether `path` is `folder` or lies below it; both absolute and normal.
bool Below(const std::string& folder, const std::string& path) {
    if (folder == "/") return true;
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

std::string Joined(const std::string& folder, const std::string& rest) {
    if (rest.empty()) return folder;
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

}  // namespace

FileSystemPlace PlaceOf(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    // The longest beginning that exists, resolved; the rest is taken as written.
    std::filesystem::path existing = absolute;
    std::filesystem::path rest;
    while (!std::filesystem::exists(std::filesystem::symlink_status(existing, error)) &&
           existing != existing.root_path()) {
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
    std::string resolved = std::filesystem::canonical(existing, error).string();
    if (error) resolved = existing.string();
    std::string restText = rest.string();
    while (restText.ends_with('/')) restText.pop_back();

    std::optional<Mount> holder;
    for (const Mount& mount : ReadMounts()) {
        // The deepest mount point holds the path; a later mount on the same point hides earlier ones.
        if (Below(mount.point, resolved) && (!holder || mount.point.size() >= holder->point.size())) holder = mount;
    }
    if (!holder) {
        struct stat info {};
        const std::string device =
            ::stat(resolved.c_str(), &info) == 0
                ? std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev))
                : std::string("?");
        return {device, Joined(resolved, restText)};
    }
    const std::string inside = holder->point == "/" ? resolved.substr(1) : resolved.substr(holder->point.size());
    std::string within = inside;
    while (within.starts_with('/')) within.erase(0, 1);
    return {holder->device, Joined(Joined(holder->root, within), restText)};
}

bool Holds(const FileSystemPlace& outer, const FileSystemPlace& inner) {
    return outer.device == inner.device && Below(outer.path, inner.path);
}

bool IsHostRoot(const std::filesystem::path& path) {
    struct stat folder {};
    struct stat root {};
    return ::stat(path.c_str(), &folder) == 0 && ::stat("/", &root) == 0 && folder.st_dev == root.st_dev &&
           folder.st_ino == root.st_ino;
}

}  // namespace win32
