#include "kernel32/ReadAhead.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace win32 {
namespace {

// The beginning of a file that is fetched: where programs that identify a file look, without
// reading the whole of a large one.
constexpr off_t kFetchedBytes = 0x40000;
// How far the fetching runs ahead of the program, in files: enough to keep the disk busy while
// the program examines one, and little enough that nothing fetched is dropped before it is read.
constexpr unsigned long long kFilesAhead = 256;
// A worker that has run that far ahead sleeps until the program has passed this many files more,
// so that the program wakes it once for many files and not for every one.
constexpr unsigned long long kFilesPerWake = 64;
constexpr unsigned long long kNotWaiting = ~0ULL;
// With a warm cache there is nothing to fetch: after this many files in a row whose beginning
// was in the cache already, only every kProbeEvery-th file is looked at, until one is missing.
constexpr unsigned kCachedToSkip = 16;
constexpr unsigned kProbeEvery = 16;

// O_NONBLOCK: should the entry have turned into a pipe since it was listed, the open does not
// wait for a writer.
int OpenToProbe(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool FirstByteCached(int descriptor) {
    char byte = 0;
    iovec first{&byte, 1};
    return ::preadv2(descriptor, &first, 1, 0, RWF_NOWAIT) == 1;
}

struct FolderToFetch {
    std::shared_ptr<const HostDescriptor> folder;
    std::vector<ReadAheadFile> files;
    size_t next = 0;
};

class Fetcher {
public:
    ~Fetcher() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void Queue(std::shared_ptr<const HostDescriptor> folder, std::vector<ReadAheadFile> files) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            folders_.push_back(FolderToFetch{std::move(folder), std::move(files), 0});
            if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
        }
        wake_.notify_all();
    }

    // Called for every file the program reaches: costs no system call unless the worker waits
    // for just this file.
    void Passed() {
        if (passed_.fetch_add(1) + 1 != resumeAt_.load()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A walk that ends early (cancelled, or a program that exits) passes no more files:
            // the worker must not wait for them.
            if (stopping_) return;
            if (!folders_.empty() && fetched_ >= passed_.load() + kFilesAhead) {
                resumeAt_.store(fetched_ + kFilesPerWake - kFilesAhead);
                wake_.wait(lock, [this] { return stopping_ || passed_.load() >= resumeAt_.load(); });
                resumeAt_.store(kNotWaiting);
                continue;
            }
            wake_.wait(lock, [this] { return stopping_ || !folders_.empty(); });
            if (stopping_) return;
            FolderToFetch& top = folders_.back();
            std::shared_ptr<const HostDescriptor> folder = top.folder;
            ReadAheadFile file = top.files[top.next++];
            if (top.next == top.files.size()) folders_.pop_back();
            ++fetched_;
            if (cachedInARow_ >= kCachedToSkip && fetched_ % kProbeEvery != 0) continue;
            lock.unlock();
            bool cached = Fetch(folder->Descriptor(), file);
            lock.lock();
            cachedInARow_ = cached ? cachedInARow_ + 1 : 0;
        }
    }

    // Whether the file's first byte was in the cache already; if not, asks for its beginning.
    // The request returns at once; the disk reads while the program goes on.
    static bool Fetch(int folder, const ReadAheadFile& file) {
        int descriptor = OpenToProbe(folder, file.name);
        if (descriptor < 0) return true;
        bool cached = FirstByteCached(descriptor);
        if (!cached) ::posix_fadvise(descriptor, 0, std::min(file.size, kFetchedBytes), POSIX_FADV_WILLNEED);
        ::close(descriptor);
        return cached;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FolderToFetch> folders_;
    unsigned long long fetched_ = 0;
    unsigned cachedInARow_ = 0;
    std::atomic<unsigned long long> passed_{0};
    std::atomic<unsigned long long> resumeAt_{kNotWaiting};
    bool stopping_ = false;
    std::thread worker_;
};

Fetcher& TheFetcher() {
    static Fetcher fetcher;
    return fetcher;
}

}  // namespace

void ReadAheadFiles(std::shared_ptr<const HostDescriptor> folder, std::vector<ReadAheadFile> files) {
    if (!files.empty()) TheFetcher().Queue(std::move(folder), std::move(files));
}

void ReachedFile() { TheFetcher().Passed(); }

bool BeginningIsCached(int folder, const std::string& name) {
    int descriptor = OpenToProbe(folder, name);
    if (descriptor < 0) return true;
    bool cached = FirstByteCached(descriptor);
    ::close(descriptor);
    return cached;
}

}  // namespace win32
