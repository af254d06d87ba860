// The X11 back end on a real Xwayland (weston nested in the tests' Xorg with
// two FIFO mice, tests/evdev/wayland/with-xwayland), where the input devices'
// back end finds none (KESTRAPOD_INPUT_DIR names an empty folder): the merged
// pointer that carries the seat's raw input is the one mouse, and both outer
// mice's input comes from it.
#include "real_mice.h"

using namespace xreal;

TEST(Xwayland, TheMergedPointerIsTheOneMouseAndCarriesBothMice)
{
    ASSERT_EQ(KestrapodStart(), 1);
    const std::string label = KestrapodDeviceLabel(0);
    EXPECT_EQ(label.rfind("xwayland-relative-pointer:", 0), 0u) << label;
    EXPECT_EQ(KestrapodDeviceLabel(1), nullptr);

    Mouse m0(0), m1(1);
    ASSERT_TRUE(m0.ok() && m1.ok());
    m0.move(10, 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 0, 10}}));
    m1.move(0, 7);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 1, 7}}));
    m1.click(left);
    EXPECT_EQ(collect(2), (std::vector<Event>{{button, 0, 0, 1}, {button, 0, 0, 0}}));
    m0.click(right);
    m0.move(-4, -6);
    EXPECT_EQ(collect(4), (std::vector<Event>{{button, 0, 1, 1}, {button, 0, 1, 0}, {rel, 0, 0, -4}, {rel, 0, 1, -6}}));
    // A notch comes as Xwayland's smooth scrolling, one step of it.
    m0.wheel(-1);
    m1.wheel(1);
    EXPECT_EQ(collect(2), (std::vector<Event>{{wheel, 0, 0, 1}, {wheel, 0, 0, -1}}));
    KestrapodStop();
}
