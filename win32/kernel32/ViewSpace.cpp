#include "kernel32/ViewSpace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace win32 {
namespace {

constexpr int kReservedFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

size_t PageSize() {
    static const auto size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t WholePages(size_t length) { return (length + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

ViewSpace::ViewSpace(size_t reservedBytes) : size_(reservedBytes) {}

ViewSpace::~ViewSpace() {
    if (space_ != nullptr && !unusable_) ::munmap(space_, size_);
}

bool ViewSpace::Reserve() {
    if (space_ != nullptr) return true;
    void* space = unusable_ ? MAP_FAILED : ::mmap(nullptr, size_, PROT_NONE, kReservedFlags, -1, 0);
    if (space == MAP_FAILED) {
        unusable_ = true;
        return false;
    }
    space_ = static_cast<char*>(space);
    return true;
}

size_t ViewSpace::LiveTop() const {
    size_t top = 0;
    for (const Range& view : live_) top = std::max(top, view.start + view.length);
    return top;
}

void* ViewSpace::Map(int descriptor, off_t offset, size_t length) {
    const size_t pages = WholePages(length);
    if (pages > size_ || !Reserve() || unusable_) return nullptr;
    if (pages > size_ - used_) TearDownReleased();
    if (pages > size_ - used_) return nullptr;
    char* at = space_ + used_;
    void* view = ::mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, descriptor, offset);
    if (view == MAP_FAILED) {
        // A failed fixed mapping may have left a hole in the reservation, which another mapping
        // of the process could take and a later view would then overwrite: it is reserved again,
        // or else the space takes no more views.
        if (::mmap(at, pages, PROT_NONE, kReservedFlags | MAP_FIXED, -1, 0) == MAP_FAILED) unusable_ = true;
        return nullptr;
    }
    live_.push_back({used_, pages});
    used_ += pages;
    return view;
}

void ViewSpace::Release(const void* base) {
    const auto start = static_cast<size_t>(static_cast<const char*>(base) - space_);
    auto view = std::find_if(live_.begin(), live_.end(), [&](const Range& range) { return range.start == start; });
    if (view == live_.end()) return;
    released_.push_back(*view);
    releasedBytes_ += view->length;
    *view = live_.back();
    live_.pop_back();
    if (released_.size() >= kWaitingViews || releasedBytes_ >= kWaitingBytes) TearDownReleased();
}

void ViewSpace::TearDownReleased() {
    std::sort(released_.begin(), released_.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    // Adjacent released views go in one call: with no live view between them, most batches are
    // a single stretch.
    size_t run = 0;
    while (run < released_.size()) {
        size_t end = run + 1;
        while (end < released_.size() && released_[end].start == released_[end - 1].start + released_[end - 1].length)
            ++end;
        const size_t start = released_[run].start;
        const size_t length = released_[end - 1].start + released_[end - 1].length - start;
        if (::mmap(space_ + start, length, PROT_NONE, kReservedFlags | MAP_FIXED, -1, 0) == MAP_FAILED) {
            // The views go all the same; the hole they leave is no longer the space's to fill.
            ::munmap(space_ + start, length);
            unusable_ = true;
        }
        run = end;
    }
    released_.clear();
    releasedBytes_ = 0;
    used_ = LiveTop();
}

ViewSpace& ReadOnlyViews() {
    // A quarter of a gigabyte of addresses holds the views of a drive walk many times over; a
    // view larger than that is mapped apart.
    static auto* views = new ViewSpace(size_t{256} << 20);
    return *views;
}

}  // namespace win32
