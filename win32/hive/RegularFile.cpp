#include "hive/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win32::hive {
namespace {

int Refuse(int fd, std::string& problem, std::string text) {
    if (fd != -1) close(fd);
    problem = std::move(text);
    return -1;
}

}  // namespace

std::string EntryProblem(const struct stat& entry) {
    const mode_t mode = entry.st_mode;
    if (S_ISREG(mode)) return {};
    if (S_ISLNK(mode)) return "is a symbolic link; the program never follows a link of the image";
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a device";
    return std::string("is ") + kind + ", not a regular file; the program reads and writes only regular files";
}

int OpenRegularFile(int folder, const std::string& name, int flags, std::string& problem) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd == -1) {
        const int error = errno;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
            return Refuse(fd, problem, EntryProblem(info));
        return Refuse(fd, problem, std::string("cannot be opened: ") + std::strerror(error));
    }
    if (fstat(fd, &info) == -1) return Refuse(fd, problem, std::string("cannot be examined: ") + std::strerror(errno));
    if (std::string text = EntryProblem(info); !text.empty()) return Refuse(fd, problem, std::move(text));
    if ((flags & O_ACCMODE) != O_RDONLY && info.st_nlink > 1) {
        return Refuse(fd, problem,
                      "has other names (hard links), which writing it would change too; remove it or its other names");
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == -1)
        return Refuse(fd, problem, std::string("cannot be opened: ") + std::strerror(errno));
    return fd;
}

}  // namespace win32::hive
