// The address range of read-only views: released views wait, then go in one batch, and no view
// is ever placed where a released one still waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel32/ViewSpace.h"
#include "support/TestMachine.h"
#include "win32api.h"

namespace {

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// A file of whole pages, each filled with `fill`, open for reading.
class PageFile {
public:
    PageFile(const test::TempFolder& folder, const std::string& name, char fill, size_t pages) {
        const std::string path = (folder.Path() / name).string();
        const std::string bytes(pages * kPage, fill);
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor_ >= 0 && ::write(descriptor_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }
    ~PageFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

bool Readable(const void* address) { return !IsBadStringPtrA(static_cast<const char*>(address), 1); }

// Every byte of the view is `fill`.
bool Shows(const void* view, size_t pages, char fill) {
    const auto* bytes = static_cast<const char*>(view);
    for (size_t at = 0; at < pages * kPage; ++at)
        if (bytes[at] != fill) return false;
    return true;
}

class ViewSpaceTest : public testing::Test {
protected:
    test::TempFolder folder_;
    PageFile a_{folder_, "a", 'a', 2};
    PageFile b_{folder_, "b", 'b', 2};
    PageFile c_{folder_, "c", 'c', 2};
};

TEST_F(ViewSpaceTest, ATornDownViewIsUnreadableAndItsPlaceShowsOnlyTheNextFile) {
    ASSERT_GE(a_.Descriptor(), 0);
    win32::ViewSpace space(8 * kPage);
    void* first = space.Map(a_.Descriptor(), 0, 2 * kPage);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Shows(first, 2, 'a'));
    space.Release(first);
    space.TearDownReleased();
    EXPECT_FALSE(Readable(first));
    EXPECT_FALSE(Readable(static_cast<char*>(first) + kPage));
    void* next = space.Map(b_.Descriptor(), 0, 2 * kPage);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(Shows(next, 2, 'b'));
    space.Release(next);
}

TEST_F(ViewSpaceTest, ALiveViewOutlastsTheBatchOfItsNeighbours) {
    win32::ViewSpace space(8 * kPage);
    void* before = space.Map(a_.Descriptor(), 0, 2 * kPage);
    void* live = space.Map(b_.Descriptor(), 0, 2 * kPage);
    void* after = space.Map(c_.Descriptor(), 0, 2 * kPage);
    ASSERT_TRUE(before != nullptr && live != nullptr && after != nullptr);
    space.Release(after);
    space.Release(before);
    space.TearDownReleased();
    EXPECT_TRUE(Shows(live, 2, 'b'));
    EXPECT_FALSE(Readable(before));
    EXPECT_FALSE(Readable(after));
    // The place above the live view is free again; the one below waits for the live view to go.
    void* again = space.Map(c_.Descriptor(), 0, 2 * kPage);
    EXPECT_EQ(again, after);
    EXPECT_TRUE(Shows(again, 2, 'c'));
    EXPECT_TRUE(Shows(live, 2, 'b'));
    space.Release(again);
    space.Release(live);
}

TEST_F(ViewSpaceTest, AFullSpaceTearsDownWhatWaitsAndRefusesOnlyWhatLiveViewsLeaveNoRoomFor) {
    win32::ViewSpace space(4 * kPage);
    void* first = space.Map(a_.Descriptor(), 0, 2 * kPage);
    void* second = space.Map(b_.Descriptor(), 0, 2 * kPage);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(space.Map(c_.Descriptor(), 0, 2 * kPage), nullptr);
    space.Release(second);
    void* third = space.Map(c_.Descriptor(), 0, 2 * kPage);
    ASSERT_EQ(third, second);
    EXPECT_TRUE(Shows(third, 2, 'c'));
    EXPECT_TRUE(Shows(first, 2, 'a'));
    EXPECT_EQ(space.Map(a_.Descriptor(), 0, 5 * kPage), nullptr);  // larger than the space
    space.Release(first);
    space.Release(third);
}

TEST_F(ViewSpaceTest, NoMoreThanTheBoundOfReleasedViewsWait) {
    win32::ViewSpace space((win32::ViewSpace::kWaitingViews + 1) * kPage);
    std::vector<void*> views;
    for (size_t i = 0; i < win32::ViewSpace::kWaitingViews; ++i) {
        views.push_back(space.Map(a_.Descriptor(), 0, kPage));
        ASSERT_NE(views.back(), nullptr);
    }
    for (size_t i = 0; i + 1 < views.size(); ++i) space.Release(views[i]);
    EXPECT_TRUE(Shows(views.back(), 1, 'a'));
    space.Release(views.back());
    for (void* view : views) EXPECT_FALSE(Readable(view));
}

}  // namespace
