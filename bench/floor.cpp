// floor [--whole] ROOT: the least work a scan for the threat's file signatures can do, the
// yardstick of the benchmark. It walks ROOT depth first without following links, takes each
// file's size, reads only the windows of the signatures whose minimum size the file reaches, and
// prints the path (relative to ROOT) of every file that matches one signature.
//
// With --whole it brings each such file whole into memory instead, as the scan of the program
// does (a file is tested through a view of all of it), in the cheapest way: a small file read
// whole, a larger one mapped. The difference between the two is the price of whole-file views
// on this machine, which no work of the program's own can win back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PlainSignatures.h"

namespace {

std::vector<PlainSignature> signatures;
std::uint32_t smallestMinimum = UINT32_MAX;
std::vector<std::uint8_t> window;
bool wholeFiles = false;
// As the program's view of a file: files up to this size are read whole, larger ones are mapped.
constexpr std::uint32_t kReadWholeLimit = 0x10000;
std::vector<std::uint8_t> wholeFile(kReadWholeLimit);
std::string path;  // relative to the root; one buffer for the whole walk
unsigned long long filesSeen = 0;

bool MatchesAt(const std::uint8_t* bytes, const PlainPattern& pattern) {
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i)
        if (!pattern.wildcard[i] && bytes[i] != pattern.bytes[i]) return false;
    return true;
}

bool MatchesWindow(const std::uint8_t* bytes, std::uint32_t available, const PlainPattern& pattern) {
    const std::uint32_t length = static_cast<std::uint32_t>(pattern.bytes.size());
    for (std::uint32_t at = 0; at + length <= available; ++at)
        if (MatchesAt(bytes + at, pattern)) return true;
    return false;
}

// `bytesAt(start, count)` gives the file's bytes from `start` on, or null when they cannot be read.
template <typename BytesAt>
bool MatchesSignature(std::uint32_t size, const PlainSignature& signature, BytesAt bytesAt) {
    bool tested = false;
    for (const PlainPattern& pattern : signature.patterns) {
        const std::uint32_t length = static_cast<std::uint32_t>(pattern.bytes.size());
        std::uint32_t start = pattern.fromStart ? pattern.offset : size - pattern.offset;
        std::uint32_t available = pattern.fromStart ? size - pattern.offset : pattern.offset;
        if (available > pattern.window) available = pattern.window;
        if (start >= size || length > available) return false;
        const std::uint8_t* bytes = bytesAt(start, available);
        if (bytes == nullptr || !MatchesWindow(bytes, available, pattern)) return false;
        tested = true;
    }
    return tested;
}

template <typename BytesAt>
bool MatchesAnySignature(std::uint32_t size, BytesAt bytesAt) {
    for (const PlainSignature& signature : signatures)
        if (size >= signature.minimumSize && MatchesSignature(size, signature, bytesAt)) return true;
    return false;
}

bool WindowsMatch(int fd, std::uint32_t size) {
    return MatchesAnySignature(size, [fd](std::uint32_t start, std::uint32_t count) -> const std::uint8_t* {
        return pread(fd, window.data(), count, start) == static_cast<ssize_t>(count) ? window.data() : nullptr;
    });
}

bool WholeFileMatches(int fd, std::uint32_t size) {
    const std::uint8_t* file = nullptr;
    const bool mapped = size > kReadWholeLimit;
    if (!mapped) {
        if (pread(fd, wholeFile.data(), size, 0) != static_cast<ssize_t>(size)) return false;
        file = wholeFile.data();
    } else {
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) return false;
        file = static_cast<const std::uint8_t*>(view);
    }
    const bool matches = MatchesAnySignature(size, [file](std::uint32_t start, std::uint32_t) { return file + start; });
    if (mapped) munmap(const_cast<std::uint8_t*>(file), size);
    return matches;
}

void CheckFile(int directory, const char* name) {
    ++filesSeen;
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return;
    // As the scan measures it: the low 32 bits of the size.
    const auto size = static_cast<std::uint32_t>(status.st_size);
    if (size < smallestMinimum) return;
    int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (wholeFiles ? WholeFileMatches(fd, size) : WindowsMatch(fd, size)) std::printf("%s\n", path.c_str());
    close(fd);
}

void Walk(int directory) {
    DIR* listing = fdopendir(directory);
    if (listing == nullptr) {
        close(directory);
        return;
    }
    const std::size_t length = path.size();
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        path.resize(length);
        if (length != 0) path += '/';
        path += name;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status;
            if (fstatat(dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            int child = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) Walk(child);
        } else if (type == DT_REG) {
            CheckFile(dirfd(listing), name);
        }
    }
    path.resize(length);
    closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
    wholeFiles = argc == 3 && std::strcmp(argv[1], "--whole") == 0;
    if (argc != 2 + wholeFiles) {
        std::fprintf(stderr,
                     "usage: floor [--whole] ROOT\nPrints the files below ROOT that match a file signature of the "
                     "threat;\nwith --whole, testing each file whole in memory.\n");
        return 2;
    }
    const char* root = argv[argc - 1];
    signatures = PlainFileSignatures(*TolvaneDefinition().FileSignatures);
    std::uint32_t widest = 0;
    for (const PlainSignature& signature : signatures) {
        if (signature.minimumSize < smallestMinimum) smallestMinimum = signature.minimumSize;
        for (const PlainPattern& pattern : signature.patterns)
            if (pattern.window > widest) widest = pattern.window;
    }
    window.resize(widest);
    int folder = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::fprintf(stderr, "floor: cannot open the folder %s: %s\n", root, std::strerror(errno));
        return 1;
    }
    Walk(folder);
    std::fprintf(stderr, "floor: %llu files\n", filesSeen);
    return 0;
}
