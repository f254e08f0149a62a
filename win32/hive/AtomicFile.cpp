#include "hive/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hive/HiveError.h"
#include "hive/WindowsMetadata.h"

namespace win32::hive {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& target, int errnoValue, const std::string& what) {
    throw HiveError(HiveFault::System, errnoValue, target,
                    what + ": " + std::strerror(errnoValue) + "; the file was left as it was");
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        std::filesystem::path directory = target.parent_path();
        if (directory.empty()) directory = ".";
        std::string name = ".";
        name += target.filename().string();
        name += ".new-XXXXXX";
        const std::string pattern = (directory / name).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int fd = mkstemp(buffer.data());
        if (fd == -1) {
            Fail(target, errno, "cannot create a new file in " + directory.string() +
                                    " (check that the folder exists and is writable)");
        }
        close(fd);
        path_ = buffer.data();
    }
    ~TemporaryFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    void Release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

void FlushToDisk(const std::filesystem::path& file, const std::filesystem::path& target) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) Fail(target, errno, "cannot reopen the new file " + file.string());
    if (fsync(fd) == -1) {
        const int error = errno;
        close(fd);
        Fail(target, error, "cannot flush the new file " + file.string() + " to disk");
    }
    close(fd);
}

// The rename is only durable once the directory entry is on disk; a failure here cannot undo
// the replacement, so it is not reported.
void FlushDirectory(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) return;
    fsync(fd);
    close(fd);
}

mode_t ModeOfReplaced(const struct stat* existing) { return existing ? (existing->st_mode & 07777) : 0644; }

}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& target,
                           const std::function<void(const std::filesystem::path& temporary)>& write) {
    TemporaryFile temporary(target);
    write(temporary.Path());

    struct stat existing {};
    const bool replaces = stat(target.c_str(), &existing) == 0;
    const mode_t mode = ModeOfReplaced(replaces ? &existing : nullptr);
    if (chmod(temporary.Path().c_str(), mode) == -1) {
        Fail(target, errno, "cannot set the permissions of the new file " + temporary.Path().string());
    }
    if (replaces && !CarryWindowsMetadata(target.string(), temporary.Path().string())) {
        Fail(target, errno, "cannot give the new file the owner, access list, attributes and creation time of the old one");
    }
    FlushToDisk(temporary.Path(), target);
    if (rename(temporary.Path().c_str(), target.c_str()) == -1) {
        Fail(target, errno, "cannot put the new version in place");
    }
    temporary.Release();
    FlushDirectory(target);
}

int ReplaceWithEmptyFile(int folder, const std::string& name, int accessFlags, Inheritance inheritance) {
    struct stat existing {};
    const bool exists = inheritance == Inheritance::KeepsTheOld &&
                        fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    const mode_t mode = ModeOfReplaced(exists ? &existing : nullptr);
    // A short name of its own: the replaced name may already be as long as a name can be.
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char temporary[32];
        std::snprintf(temporary, sizeof temporary, ".new-%08x", static_cast<unsigned>(seed()));
        const bool ownMode = inheritance == Inheritance::NewFile;
        const int fd = openat(folder, temporary, accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              ownMode ? 0644 : 0600);
        if (fd == -1) {
            if (errno == EEXIST) continue;
            return -1;
        }
        const std::string folderPath = "/proc/self/fd/" + std::to_string(folder) + "/";
        if ((!ownMode && fchmod(fd, mode) == -1) ||
            (exists && !CarryWindowsMetadata(folderPath + name, folderPath + temporary)) ||
            renameat(folder, temporary, folder, name.c_str()) == -1) {
            const int error = errno;
            unlinkat(folder, temporary, 0);
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace win32::hive
