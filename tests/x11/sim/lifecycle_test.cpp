// Start and stop of the X11 back end: every way start can fail leaves no
// connection open; what start asks of the server; stop, restart, polls.
#include <functional>

#include "fixture.h"

using namespace x11test;
using xsim::Call;

namespace {

void one_mouse()
{
    xsim::add_masters();
    xsim::add_mouse("mouse");
}

}

TEST_F(X11Test, EveryFailedStartReturnsZeroAndLeavesNothingOpen)
{
    const struct {
        const char *what;
        std::function<void()> arrange;
    } cases[] = {
        {"unreachable display", [] { one_mouse(); xsim::set_unreachable(); }},
        {"opening the display fails", [] { one_mouse(); xsim::fail(Call::XOpenDisplay); }},
        {"no XInput extension", [] { one_mouse(); xsim::set_xinput(0, 0); }},
        {"XInput 1.5 only", [] { one_mouse(); xsim::set_xinput(1, 5); }},
        {"the version query fails", [] { one_mouse(); xsim::fail(Call::XIQueryVersion); }},
        {"selecting raw events is refused", [] { one_mouse(); xsim::fail(Call::XISelectEvents); }},
        {"the device query fails", [] { one_mouse(); xsim::fail(Call::XIQueryDevice); }},
        {"only masters and XTEST devices", [] { xsim::add_masters(); }},
        {"no device at all", [] {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xsim::reset();
        c.arrange();
        EXPECT_EQ(KestrapodStart(), 0);
        expect_nothing_open();
        EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
        InputEvent e = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(KestrapodNextEvent(&e), 0);
        EXPECT_EQ(e.kind, 7);
    }
    // XInput 2.0 is enough.
    xsim::reset();
    one_mouse();
    xsim::set_xinput(2, 0);
    EXPECT_EQ(KestrapodStart(), 1);
}

TEST_F(X11Test, StartSelectsRawInputOfEveryDeviceOnTheRootWindow)
{
    one_mouse();
    ASSERT_EQ(KestrapodStart(), 1);
    const xsim::Selection s = xsim::selection();
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.window, xsim::root_window);
    EXPECT_EQ(s.deviceid, XIAllDevices);
    EXPECT_TRUE(s.raw_motion && s.raw_press && s.raw_release && s.hierarchy);
    EXPECT_EQ(s.other_bits, 0);
    EXPECT_EQ(xsim::open_connections(), 1);
    EXPECT_EQ(KestrapodStart(), -1);
    EXPECT_EQ(xsim::connections_opened(), 1);
}

TEST_F(X11Test, StopClosesTheConnectionAndAStartAfterItBeginsAfresh)
{
    one_mouse();
    xsim::add_mouse("second");
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::raw_x(6, 4);
    InputEvent e;
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    xsim::raw_x(6, 0.5); // a fraction left over, and an event not taken
    xsim::raw_x(7, 9);
    KestrapodNextEvent(&e);
    KestrapodStop();
    expect_nothing_open();
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    KestrapodStop(); // harmless twice

    xsim::hierarchy(6, XISlaveRemoved);
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "second");
    EXPECT_EQ(drain(), std::vector<Event>{}); // the old connection's events are gone with it
    xsim::raw_x(7, 0.5);
    xsim::raw_x(7, 0.5);
    EXPECT_EQ(drain(), (std::vector<Event>{{RelativeMotion, 0, 0, 1}}));
    EXPECT_EQ(xsim::connections_opened(), 2);
}

// A poll with nothing waiting reads only what has arrived and never blocks;
// events are read only when the ring is empty.
TEST_F(X11Test, PollsReadTheConnectionOnlyWhenTheRingIsEmpty)
{
    one_mouse();
    ASSERT_EQ(KestrapodStart(), 1);
    InputEvent e;
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(xsim::calls(Call::XNextEvent), 0);

    xsim::raw_motion(6, 1, 1);
    xsim::raw_motion(6, 2, 2);
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(xsim::events_read(), 2);
    xsim::raw_motion(6, 3, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(xsim::events_read(), 2);
    EXPECT_EQ(drain().size(), 2u);
    EXPECT_EQ(xsim::events_read(), 3);
    EXPECT_EQ(xsim::outstanding(), 0);
}

// An event whose data cannot be had is skipped; the next one is read.
TEST_F(X11Test, AnEventWithoutItsDataIsSkipped)
{
    one_mouse();
    ASSERT_EQ(KestrapodStart(), 1);
    xsim::raw_x(6, 1);
    xsim::raw_x(6, 2);
    xsim::fail(Call::XGetEventData, 0, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{RelativeMotion, 0, 0, 2}}));
    EXPECT_EQ(xsim::outstanding(), 0);
}
