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
        {"opening the display fails", [] { one_mouse(); xsim::fail(Call::xcb_connect); }},
        {"no XInput extension", [] { one_mouse(); xsim::set_xinput(0, 0); }},
        {"XInput 1.5 only", [] { one_mouse(); xsim::set_xinput(1, 5); }},
        {"the version query fails", [] { one_mouse(); xsim::refuse(Call::xcb_input_xi_query_version); }},
        {"selecting raw events is refused", [] { one_mouse(); xsim::refuse(Call::xcb_input_xi_select_events_checked); }},
        {"the device query fails", [] { one_mouse(); xsim::refuse(Call::xcb_input_xi_query_device); }},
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
    EXPECT_EQ(s.deviceid, XCB_INPUT_DEVICE_ALL);
    EXPECT_TRUE(s.raw_motion && s.raw_press && s.raw_release && s.hierarchy);
    EXPECT_EQ(s.other_bits, 0);
    EXPECT_EQ(xsim::open_connections(), 1);
    // The connection's one resource, so that it can be addressed from outside.
    EXPECT_EQ(xsim::windows_created(), 1);
    EXPECT_EQ(xsim::last_window(), xsim::resource_base);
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

    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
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
    EXPECT_EQ(xsim::events_read(), 0);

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

// An event whose contents do not fit its length is skipped; the next one is read.
TEST_F(X11Test, AnEventThatDoesNotFitItsLengthIsSkipped)
{
    one_mouse();
    ASSERT_EQ(KestrapodStart(), 1);
    xsim::raw_motion_cut_short(6);
    xsim::raw_x(6, 2);
    EXPECT_EQ(drain(), (std::vector<Event>{{RelativeMotion, 0, 0, 2}}));
    EXPECT_EQ(xsim::outstanding(), 0);
}

// Events the server sent and the back end did not read before a stop are
// gone with the connection: a start after it hands out none of them.
TEST_F(X11Test, EventsNotYetReadAtAStopNeverComeOut)
{
    one_mouse();
    xsim::add_mouse("second");
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::raw_x(6, 4);
    xsim::raw_x(7, 9);
    ASSERT_EQ(xsim::queued(), 2);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(drain(), std::vector<Event>{});
    // Read but not taken, the same.
    xsim::raw_motion(6, 1, 1);
    InputEvent e;
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(xsim::outstanding(), 0);
}
