#include "kernel32/ListingAhead.h"

#include "kernel32/ReadAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace win32 {
namespace {

// How many listings may wait for the program: enough to stay ahead while it steps through a few
// small folders quickly, few enough that what it never asks for costs little. The worker that
// waits for room is woken once half of them are taken.
constexpr size_t kListingsAhead = 32;
// How deep the walk ahead goes below the folder the program listed last: each level keeps a
// folder open.
constexpr size_t kDeepest = 64;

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

struct Subfolder {
    std::string name;  // as spelt on the host
    dev_t device;      // and the folder it was when listed
    ino_t inode;

    bool Is(const FolderState& state) const { return device == state.device && inode == state.inode; }
};

// The subfolders of one folder that the walk ahead has still to list, in listing order.
struct Level {
    std::shared_ptr<const HostDescriptor> folder;
    std::vector<Subfolder> subfolders;
    size_t next = 0;
};

std::vector<Subfolder> SubfoldersOf(const std::vector<ListedEntry>& entries) {
    std::vector<Subfolder> subfolders;
    for (const ListedEntry& entry : entries)
        if (S_ISDIR(entry.info.st_mode))
            subfolders.push_back({entry.name, entry.info.st_dev, entry.info.st_ino});
    return subfolders;
}

struct ReadyListing {
    FolderState state;  // when the listing began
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
                // Listings before it are of folders the program passed by.
                ready_.erase(ready_.begin(), ready);
                std::optional<ListingMadeAhead> taken;
                if (ready_.front().state == *state && !ChangedSince(*state, ready_.front().changes))
                    taken = std::move(ready_.front().made);
                ready_.pop_front();
                if (waitingForRoom_ && ready_.size() <= kListingsAhead / 2) wake_.notify_one();
                if (taken) return taken;
                break;
            }
            // A program often steps into a folder's first subfolder at once: the listing that is
            // being made, or is to be made next, is waited for rather than made twice.
            const bool listingIt = listing_ && listing_->Is(*state);
            const bool nextToList = !levels_.empty() && ready_.size() < kListingsAhead &&
                                    levels_.back().subfolders[levels_.back().next].Is(*state);
            if (!listingIt && !nextToList) break;
            if (nextToList && waitingForRoom_) wake_.notify_one();
            done_.wait(lock);
        }
        Lose(*state);
        return std::nullopt;
    }

    void WalkFrom(std::shared_ptr<const HostDescriptor> folder, std::vector<Subfolder> subfolders, ShortNameRule rule) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rule_ = rule;
            if (!worker_.joinable()) {
                try {
                    worker_ = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    return;  // no thread to spare: the program lists each folder itself
                }
            }
            if (!subfolders.empty()) levels_.push_back(Level{std::move(folder), std::move(subfolders), 0});
        }
        wake_.notify_one();
    }

    void NoteChanged(std::optional<FolderState> folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++changes_;
        if (folder) {
            changed_[{folder->device, folder->inode}] = changes_;
        } else {
            anyChanged_ = changes_;
        }
    }

    void WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !listing_ && (levels_.empty() || ready_.size() >= kListingsAhead); });
    }

private:
    // Whether the layer changed the folder after a listing that began at the count `since` may
    // have read it: changes are noted once made, so a note that came later may be of a change
    // made before the folder was read, or after.
    bool ChangedSince(const FolderState& folder, unsigned long long since) const {
        if (anyChanged_ > since) return true;
        auto found = changed_.find({folder.device, folder.inode});
        return found != changed_.end() && found->second > since;
    }

    // The program lists the folder itself: the walk ahead was behind it or went elsewhere. It
    // goes on after the folder where it passed it, or else from the folder alone.
    void Lose(const FolderState& state) {
        ready_.clear();
        ++restarts_;
        for (size_t level = levels_.size(); level-- > 0;) {
            auto& subfolders = levels_[level].subfolders;
            auto found = std::find_if(subfolders.begin() + static_cast<std::ptrdiff_t>(levels_[level].next),
                                      subfolders.end(), [&](const Subfolder& subfolder) { return subfolder.Is(state); });
            if (found == subfolders.end()) continue;
            levels_.resize(level + 1);
            levels_[level].next = static_cast<size_t>(found - subfolders.begin()) + 1;
            if (levels_[level].next == subfolders.size()) levels_.pop_back();
            return;
        }
        levels_.clear();
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A program that exits in the middle of a walk must not keep the worker waiting.
            if (stopping_) return;
            if (levels_.empty() || ready_.size() >= kListingsAhead) {
                waitingForRoom_ = true;
                wake_.wait(lock);
                waitingForRoom_ = false;
                continue;
            }
            Level& top = levels_.back();
            std::shared_ptr<const HostDescriptor> parent = top.folder;
            Subfolder subfolder = top.subfolders[top.next++];
            if (top.next == top.subfolders.size()) levels_.pop_back();
            const size_t depth = levels_.size();
            const unsigned long long restarts = restarts_;
            const unsigned long long changesBefore = changes_;
            const ShortNameRule rule = rule_;
            listing_ = subfolder;
            lock.unlock();

            std::optional<std::vector<ListedEntry>> entries;
            std::shared_ptr<const HostDescriptor> opened;
            std::optional<FolderState> state;
            bool filesCached = false;
            int folder =
                ::openat(parent->Descriptor(), subfolder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder >= 0) {
                opened = std::make_shared<HostDescriptor>(folder);
                state = StateOf(folder);
            }
            if (state) {
                try {
                    entries = ListFolderEntries(folder, rule);
                    if (entries) filesCached = FilesCached(folder, *entries);
                } catch (const std::bad_alloc&) {
                    entries.reset();
                }
            }
            std::vector<Subfolder> subfolders;
            if (entries && depth < kDeepest) subfolders = SubfoldersOf(*entries);

            lock.lock();
            listing_.reset();
            // A walk ahead that started again meanwhile has gone on without this folder.
            if (entries && restarts == restarts_) {
                ready_.push_back(ReadyListing{*state, changesBefore, {std::move(*entries), filesCached}});
                if (!subfolders.empty()) levels_.push_back(Level{std::move(opened), std::move(subfolders), 0});
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the worker waits for folders to list, or for room
    std::condition_variable done_;  // the program waits for the listing being made
    std::vector<Level> levels_;     // the walk ahead, the innermost folder last
    std::deque<ReadyListing> ready_;
    std::optional<Subfolder> listing_;  // the folder being listed now
    unsigned long long restarts_ = 0;
    // The layer's changes, counted: a listing remembers the count when it began, a changed folder
    // the count of its last change. It starts at 1, so that 0 stands for no change.
    unsigned long long changes_ = 1;
    std::map<std::pair<dev_t, ino_t>, unsigned long long> changed_;
    unsigned long long anyChanged_ = 0;  // of the last change whose folder could not be told
    ShortNameRule rule_ = ShortNameRule::Ntfs;
    bool waitingForRoom_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

Lister& TheLister() {
    static Lister lister;
    return lister;
}

}  // namespace

std::optional<ListingMadeAhead> TakeListingMadeAhead(int folder) { return TheLister().Take(folder); }

void WalkAheadFrom(std::shared_ptr<const HostDescriptor> folder, const std::vector<ListedEntry>& entries,
                   ShortNameRule rule) {
    TheLister().WalkFrom(std::move(folder), SubfoldersOf(entries), rule);
}

void NoteFolderChanged(int folder) {
    const int error = errno;
    TheLister().NoteChanged(StateOf(folder));
    errno = error;
}

void WaitUntilListedAhead() { TheLister().WaitUntilIdle(); }

}  // namespace win32
