// Three real mice, each read apart.
#include "real_mice.h"

using namespace xreal;

TEST(ThreeMice, EachIsReadApart)
{
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Kestrapod test mouse 2");
    Mouse m0(0), m1(1), m2(2);
    for (int round = 1; round <= 3; ++round) {
        // The axis moved by 0 gives no event, so each move expects just one; the amount is the
        // round number, so a leftover 1 from round 1 would fail round 2's comparison.
        m2.move(round, 0);
        EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 2, 0, round}}));
        m0.move(0, round);
        EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 1, round}}));
        m1.click(right);
        EXPECT_EQ(collect(2), (std::vector<Event>{{button, 1, 1, 1}, {button, 1, 1, 0}}));
    }
    KestrapodStop();
}
