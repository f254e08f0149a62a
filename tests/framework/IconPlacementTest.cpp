// Where a minimised window draws its icon: centred, the odd pixel going to the left and top.
#include <gtest/gtest.h>

#include "framework/Dialog.h"

namespace {

struct Placement {
    LONG width, height;
    int iconWidth, iconHeight;
    LONG left, top;
};

class IconPlacement : public testing::TestWithParam<Placement> {};

TEST_P(IconPlacement, IsCentredInTheClientArea) {
    const Placement& p = GetParam();
    POINT origin = CentredIconOrigin(p.width, p.height, p.iconWidth, p.iconHeight);
    EXPECT_EQ(origin.x, p.left);
    EXPECT_EQ(origin.y, p.top);
}

INSTANTIATE_TEST_SUITE_P(Areas, IconPlacement,
                         testing::Values(Placement{160, 32, 32, 32, 64, 0},   // a minimised window's button
                                         Placement{33, 33, 32, 32, 1, 1},     // the odd pixel goes left and up
                                         Placement{36, 20, 16, 16, 10, 2},    // small icon
                                         Placement{20, 20, 32, 32, -5, -5}));  // larger than the area

}  // namespace
