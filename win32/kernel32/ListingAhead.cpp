#include "kernel32/ListingAhead.h"

#include "kernel32/ReadAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace win32 {
namespace {

// How many listings of one folder's subfolders may wait for the program: enough to stay ahead
// while it steps through a few small folders quickly, few enough that what it never asks for
// costs little. The program steps into the subfolders of the innermost folder first, so each open
// listing has room of its own, within a bound for all.
constexpr size_t kListingsAhead = 8;
constexpr size_t kMostListingsAhead = 64;

std::atomic<unsigned long long> changes{0};

struct FolderState {
    dev_t device;
    ino_t inode;
    timespec changed;
    timespec modified;

    bool operator==(const FolderState& other) const {
        return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FolderState> StateOf(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return std::nullopt;
    return FolderState{info.st_dev, info.st_ino, info.st_ctim, info.st_mtim};
}

struct Subfolders {
    const void* listing;
    std::shared_ptr<const HostDescriptor> folder;
    std::vector<std::string> names;
    ShortNameRule rule;
    size_t next = 0;
};

struct ReadyListing {
    const void* listing;  // the program's listing that named the folder
    FolderState state;    // when the listing began
    unsigned long long changes;
    ListingMadeAhead made;
};

bool FilesCached(int folder, const std::vector<ListedEntry>& entries) {
    auto isFile = [](const ListedEntry& entry) { return S_ISREG(entry.info.st_mode) && entry.info.st_size > 0; };
    auto first = std::find_if(entries.begin(), entries.end(), isFile);
    if (first == entries.end()) return true;
    auto last = std::find_if(entries.rbegin(), entries.rend(), isFile);
    return BeginningIsCached(folder, first->name) && BeginningIsCached(folder, last->name);
}

class Lister {
public:
    ~Lister() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    std::optional<ListingMadeAhead> Take(int folder) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!worker_.joinable()) return std::nullopt;
        std::optional<FolderState> state = StateOf(folder);
        if (!state) return std::nullopt;
        for (;;) {
            auto ready = std::find_if(ready_.begin(), ready_.end(), [&](const ReadyListing& listing) {
                return listing.state.device == state->device && listing.state.inode == state->inode;
            });
            if (ready != ready_.end()) {
                std::optional<ListingMadeAhead> taken;
                if (ready->state == *state && ready->changes == changes.load()) taken = std::move(ready->made);
                ready_.erase(ready);
                wake_.notify_all();
                return taken;
            }
            if (!listing_ || listing_->device != state->device || listing_->inode != state->inode) return std::nullopt;
            done_.wait(lock);
        }
    }

    void Queue(const void* listing, std::shared_ptr<const HostDescriptor> folder, std::vector<std::string> names,
               ShortNameRule rule) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!worker_.joinable()) {
                try {
                    worker_ = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    return;  // no thread to spare: the program lists each folder itself
                }
            }
            waiting_.push_back(Subfolders{listing, std::move(folder), std::move(names), rule, 0});
        }
        wake_.notify_all();
    }

    void Forget(const void* listing) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!worker_.joinable()) return;
        std::erase_if(waiting_, [&](const Subfolders& subfolders) { return subfolders.listing == listing; });
        std::erase_if(ready_, [&](const ReadyListing& ready) { return ready.listing == listing; });
        if (listingFor_ == listing) listingFor_ = nullptr;
        wake_.notify_all();
    }

    void WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_ && !HasRoomToList(); });
    }

private:
    bool HasRoomToList() const {
        if (waiting_.empty() || ready_.size() >= kMostListingsAhead) return false;
        const void* owner = waiting_.back().listing;
        return std::count_if(ready_.begin(), ready_.end(), [&](const ReadyListing& ready) {
                   return ready.listing == owner;
               }) < static_cast<std::ptrdiff_t>(kListingsAhead);
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A program that exits with listings still open must not keep the worker waiting.
            if (stopping_) return;
            if (!HasRoomToList()) {
                wake_.wait(lock);
                continue;
            }
            Subfolders& top = waiting_.back();
            const void* owner = top.listing;
            std::shared_ptr<const HostDescriptor> parent = top.folder;
            std::string name = top.names[top.next++];
            ShortNameRule rule = top.rule;
            if (top.next == top.names.size()) waiting_.pop_back();
            busy_ = true;
            listingFor_ = owner;
            const unsigned long long changesBefore = changes.load();
            lock.unlock();
            std::optional<std::vector<ListedEntry>> entries;
            bool filesCached = false;
            std::optional<FolderState> state;
            int folder = ::openat(parent->Descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder >= 0) state = StateOf(folder);
            if (state) {
                lock.lock();
                listing_ = state;
                lock.unlock();
                try {
                    entries = ListFolderEntries(folder, rule);
                    if (entries) filesCached = FilesCached(folder, *entries);
                } catch (const std::bad_alloc&) {
                    entries.reset();
                }
            }
            if (folder >= 0) ::close(folder);
            lock.lock();
            if (entries && listingFor_ == owner)
                ready_.push_back(ReadyListing{owner, *state, changesBefore, {std::move(*entries), filesCached}});
            listing_.reset();
            listingFor_ = nullptr;
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the worker waits for subfolders to list, or for room
    std::condition_variable done_;  // the program waits for the listing being made
    std::vector<Subfolders> waiting_;
    std::deque<ReadyListing> ready_;
    std::optional<FolderState> listing_;  // the folder being listed now
    const void* listingFor_ = nullptr;    // and the program's listing that named it
    bool busy_ = false;                   // a folder is being opened or listed
    bool stopping_ = false;
    std::thread worker_;
};

Lister& TheLister() {
    static Lister lister;
    return lister;
}

}  // namespace

std::optional<ListingMadeAhead> TakeListingMadeAhead(int folder) { return TheLister().Take(folder); }

void ListSubfoldersAhead(const void* listing, std::shared_ptr<const HostDescriptor> folder,
                         std::vector<std::string> names, ShortNameRule rule) {
    if (!names.empty()) TheLister().Queue(listing, std::move(folder), std::move(names), rule);
}

void ForgetSubfoldersOf(const void* listing) { TheLister().Forget(listing); }

void NoteFilesChanged() { changes.fetch_add(1); }

void WaitUntilListedAhead() { TheLister().WaitUntilIdle(); }

}  // namespace win32
