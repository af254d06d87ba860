// Mice that arrive while the X11 back end runs, and lost mice that come back
// with their index.
#include "fixture.h"

using namespace x11test;

namespace {

constexpr int32_t added = DeviceAdded, lost = DeviceLost, rel = RelativeMotion;

xsim::DeviceTraits mouse(const char *name)
{
    xsim::DeviceTraits traits;
    traits.name = name;
    return traits;
}

// Masters (2 to 5) and two mice, ids 6 and 7.
void started_with_two_mice()
{
    xsim::add_masters();
    xsim::add_mouse("first");
    xsim::add_mouse("twin");
    ASSERT_EQ(KestrapodStart(), 2);
}

}

TEST_F(X11Test, AnArrivingMouseTakesTheNextIndexWithItsName)
{
    started_with_two_mice();
    const int id = xsim::plug(mouse("newcomer"));
    xsim::raw_x(id, 3);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {rel, 2, 0, 3}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "newcomer");
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
    EXPECT_EQ(xsim::outstanding(), 0);
}

TEST_F(X11Test, OnlyMiceAreAddedAndAnEnabledMouseAlreadyThereIsNotAddedTwice)
{
    started_with_two_mice();
    xsim::DeviceTraits keyboard = mouse("keyboard");
    keyboard.use = XISlaveKeyboard;
    keyboard.buttons = false;
    xsim::plug(keyboard);
    xsim::DeviceTraits xtest = mouse("another XTEST pointer");
    xsim::DeviceTraits master = mouse("another master");
    master.use = XIMasterPointer;
    xsim::plug(master);
    xtest.xtest = true;
    xsim::plug(xtest);
    xsim::DeviceTraits disabled = mouse("added disabled");
    disabled.enabled = false;
    const int later = xsim::add_device(disabled);
    xsim::hierarchy(later, XISlaveAdded);
    xsim::hierarchy(6, XIDeviceEnabled);
    EXPECT_EQ(drain(), std::vector<Event>{});
    // Enabled at last, it is a mouse.
    xsim::hierarchy(later, XIDeviceEnabled);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
}

TEST_F(X11Test, ALostMouseThatComesBackKeepsItsIndexAndLabel)
{
    started_with_two_mice();
    xsim::hierarchy(6, XIDeviceDisabled);
    xsim::hierarchy(6, XIDeviceEnabled); // xinput disable, then enable
    xsim::raw_x(6, 2);
    xsim::hierarchy(7, XISlaveRemoved);
    xsim::replug(7); // the same id again
    xsim::raw_y(7, -1);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 0, 0, 0}, {rel, 0, 0, 2}, {lost, 1, 0, 0},
                                           {added, 1, 0, 0}, {rel, 1, 1, -1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "first");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
}

// Plugged in again, a mouse may get another id; then its name tells it, and
// of two lost mice with that name the earliest lost comes back first.
TEST_F(X11Test, UnderANewIdTheSameNameTellsTheMouseEarliestLostFirst)
{
    xsim::add_masters();
    xsim::add_mouse("twin");  // 6
    xsim::add_mouse("other"); // 7
    xsim::add_mouse("twin");  // 8
    ASSERT_EQ(KestrapodStart(), 3);
    xsim::hierarchy(8, XISlaveRemoved);
    xsim::hierarchy(6, XISlaveRemoved);
    const int back = xsim::plug(mouse("twin"));
    const int again = xsim::plug(mouse("twin"));
    xsim::raw_x(back, 1);
    xsim::raw_x(again, 2);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 2, 0, 0}, {lost, 0, 0, 0}, {added, 2, 0, 0}, {added, 0, 0, 0},
                                           {rel, 2, 0, 1}, {rel, 0, 0, 2}}));
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
}

TEST_F(X11Test, ADifferentMouseAfterALossTakesTheNextIndex)
{
    started_with_two_mice();
    xsim::hierarchy(6, XISlaveRemoved);
    xsim::plug(mouse("stranger"));
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 2, 0, 0}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "stranger");
}

TEST_F(X11Test, TheThirtyThirdMouseToArriveIsIgnored)
{
    xsim::add_masters();
    for (int i = 0; i < 31; ++i)
        xsim::add_mouse("mouse");
    ASSERT_EQ(KestrapodStart(), 31);
    const int last = xsim::plug(mouse("32nd"));
    const int ignored = xsim::plug(mouse("33rd"));
    xsim::raw_x(ignored, 5);
    xsim::raw_x(last, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 31, 0, 0}, {rel, 31, 0, 1}}));
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);
}

// A device that goes again before the back end asks about it raises an X
// error, which must not end the process; nothing is added.
TEST_F(X11Test, AnArrivalGoneBeforeItsQueryAddsNothing)
{
    started_with_two_mice();
    const int id = xsim::plug(mouse("brief"));
    xsim::hierarchy(id, XISlaveRemoved);
    xsim::fail(xsim::Call::XIQueryDevice, 0, 1);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
}

TEST_F(X11Test, DeviceAddedWritesOnlyKindAndDevice)
{
    started_with_two_mice();
    xsim::plug(mouse("third"));
    InputEvent e = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(e.kind, DeviceAdded);
    EXPECT_EQ(e.device, 2);
    EXPECT_EQ(e.control, 9);
    EXPECT_EQ(e.amount, 9);
    EXPECT_EQ(e.reserved_a, 9);
    EXPECT_EQ(e.reserved_b, 9);
}

// A start begins afresh: the mice of the earlier run, arrived or lost, are
// forgotten and the indices follow the server's list again.
TEST_F(X11Test, AStartAfterStopNumbersTheMiceAfresh)
{
    started_with_two_mice();
    xsim::hierarchy(6, XISlaveRemoved);
    xsim::plug(mouse("late"));
    drain();
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "twin");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "late");
    xsim::replug(6);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "first");
}
