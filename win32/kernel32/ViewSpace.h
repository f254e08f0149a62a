// The address range where read-only views of files are placed. Unmapping a view one by one costs
// a flush of the address caches each time, on every processor the process runs on once it has a
// second thread; here released views stay mapped, unreadable to the program by contract, until
// enough of them wait, and then one call makes the whole stretch unmapped memory again.
//
//   reserved:  [ view A | view B (released) | view C (released) | view D | ...... free ...... ]
//   batch:     one mmap(PROT_NONE) over B..C; new views go after D, or from the start once D goes
//
// The space is never handed out again while a released view in it waits: views are placed only
// above every view, live or released, until the batch is torn down.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace win32 {

class ViewSpace {
public:
    // At most this many released views, and this many of their bytes, wait for their batch.
    static constexpr size_t kWaitingViews = 64;
    static constexpr size_t kWaitingBytes = size_t{64} << 20;

    explicit ViewSpace(size_t reservedBytes);
    ~ViewSpace();
    ViewSpace(const ViewSpace&) = delete;
    ViewSpace& operator=(const ViewSpace&) = delete;

    // Maps `length` bytes of the file from `offset` (a multiple of the page size) for reading,
    // or returns null when the view does not fit even after the waiting views are torn down, or
    // the system refuses: the caller then maps the view elsewhere.
    void* Map(int descriptor, off_t offset, size_t length);
    // Lets the view go; its pages are torn down with the next batch.
    void Release(const void* base);
    // Tears down every released view now.
    void TearDownReleased();

private:
    struct Range {
        size_t start;  // from the start of the space
        size_t length;  // whole pages
    };

    bool Reserve();
    size_t LiveTop() const;

    char* space_ = nullptr;
    size_t size_;
    bool unusable_ = false;  // never reserved, or holes in it may belong to other mappings
    size_t used_ = 0;  // nothing at or above this offset is mapped
    std::vector<Range> live_;
    std::vector<Range> released_;
    size_t releasedBytes_ = 0;
};

// The space of this process's read-only views.
ViewSpace& ReadOnlyViews();

}  // namespace win32
