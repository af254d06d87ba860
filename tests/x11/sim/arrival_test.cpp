// Mice that arrive while the X11 back end runs, and lost mice that come back
// with their index.
#include "fixture.h"

using namespace x11test;

namespace {

constexpr int32_t added = DeviceAdded, lost = DeviceLost, rel = RelativeMotion;

// Masters (2 to 5) and two mice, ids 6 and 7.
void started_with_two_mice()
{
    xsim::add_masters();
    xsim::add_mouse("first");
    xsim::add_mouse("twin");
    ASSERT_EQ(KestrapodStart(), 2);
}

// Masters, two mice of one name with another between (ids 6, 7, 8), and
// both of the name lost: index 2 first, then index 0.
void started_with_twins_lost()
{
    xsim::add_masters();
    xsim::add_mouse("twin");
    xsim::add_mouse("other");
    xsim::add_mouse("twin");
    ASSERT_EQ(KestrapodStart(), 3);
    xsim::hierarchy(8, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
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
    keyboard.use = XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
    keyboard.buttons = false;
    xsim::plug(keyboard);
    xsim::DeviceTraits xtest = mouse("another XTEST pointer");
    xsim::DeviceTraits master = mouse("another master");
    master.use = XCB_INPUT_DEVICE_TYPE_MASTER_POINTER;
    xsim::plug(master);
    xtest.xtest = true;
    xsim::plug(xtest);
    xsim::DeviceTraits disabled = mouse("added disabled");
    disabled.enabled = false;
    const int later = xsim::add_device(disabled);
    xsim::hierarchy(later, XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED);
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED);
    EXPECT_EQ(drain(), std::vector<Event>{});
    // Enabled at last, it is a mouse.
    xsim::hierarchy(later, XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
}

TEST_F(X11Test, ALostMouseThatComesBackKeepsItsIndexAndLabel)
{
    started_with_two_mice();
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED);
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED); // xinput disable, then enable
    xsim::raw_x(6, 2);
    xsim::hierarchy(7, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::replug(7); // the same id again
    xsim::raw_y(7, -1);
    // Each mouse's events in order; a return is told once the server
    // answered about the device, after what the server sent before that.
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {lost, 1, 0, 0}, {added, 0, 0, 0}, {rel, 0, 0, 2},
                                           {added, 1, 0, 0}, {rel, 1, 1, -1}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "first");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
}

// Plugged in again, a mouse may get another id; then its name tells it, and
// of two lost mice with that name the earliest lost comes back first.
TEST_F(X11Test, UnderANewIdTheSameNameTellsTheMouseEarliestLostFirst)
{
    started_with_twins_lost();
    const int back = xsim::plug(mouse("twin"));
    const int again = xsim::plug(mouse("twin"));
    xsim::raw_x(back, 1);
    xsim::raw_x(again, 2);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 2, 0, 0}, {lost, 0, 0, 0}, {added, 2, 0, 0}, {rel, 2, 0, 1},
                                           {added, 0, 0, 0}, {rel, 0, 0, 2}}));
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
}

TEST_F(X11Test, ADifferentMouseAfterALossTakesTheNextIndex)
{
    started_with_two_mice();
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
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

// A device that goes again before the back end asks about it is answered
// with an X error, which must not end the process; nothing is added.
TEST_F(X11Test, AnArrivalGoneBeforeItsQueryAddsNothing)
{
    started_with_two_mice();
    const int id = xsim::plug(mouse("brief"));
    xsim::hierarchy(id, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
    EXPECT_EQ(xsim::outstanding(), 0);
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
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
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

// The server reuses ids: another device under a lost mouse's id is a new
// mouse, and the lost one stays lost.
TEST_F(X11Test, AnotherDeviceUnderAReusedIdIsANewMouse)
{
    started_with_two_mice();
    xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::reuse_id(6, mouse("stranger"));
    xsim::raw_x(6, 5);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 2, 0, 0}, {rel, 2, 0, 5}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "first");
    EXPECT_STREQ(KestrapodDeviceLabel(2), "stranger");
    // The first one back under a new id has its own index again.
    xsim::plug(mouse("first"));
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 0, 0, 0}}));
}

// Of two lost mice of one name, the one whose id comes back takes its own
// index, though the other was lost first.
TEST_F(X11Test, ALostMouseBackUnderItsIdTakesItsOwnIndexBeforeAnEarlierLostTwin)
{
    started_with_twins_lost();
    xsim::replug(6);
    xsim::raw_x(6, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 2, 0, 0}, {lost, 0, 0, 0}, {added, 0, 0, 0}, {rel, 0, 0, 1}}));
    // And the other one, under a new id, takes the index left.
    xsim::plug(mouse("twin"));
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
}

// A name longer than a label is known by its label when it comes back.
TEST_F(X11Test, AMouseWithANameOver255BytesComesBackWithItsIndex)
{
    const std::string name(300, 'n');
    xsim::add_masters();
    xsim::add_mouse("first");
    xsim::add_mouse(name.c_str());
    ASSERT_EQ(KestrapodStart(), 2);
    xsim::hierarchy(7, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::plug(mouse(name.c_str()));
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 1, 0, 0}, {added, 1, 0, 0}}));
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
}

// A real server lists every device in each hierarchy event, flagging only
// those that changed; several may change at once.
TEST_F(X11Test, OneHierarchyEventWithSeveralChangesGivesEach)
{
    started_with_two_mice();
    const int newcomer = xsim::add_device(mouse("newcomer"));
    xsim::hierarchy({{6, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED},
                     {newcomer, XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED},
                     {7, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED}});
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {lost, 1, 0, 0}, {added, 2, 0, 0}}));
    // Listed again unchanged, nothing happens to any of them.
    xsim::hierarchy(5, 0);
    EXPECT_EQ(drain(), std::vector<Event>{});
}
