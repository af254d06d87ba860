// Mice that go, arrive and come back while the back end runs: losses by
// hang-up and by ENODEV, reported once; arrivals through the directory's
// watch, also of a node made readable after it appeared; a returning mouse
// with its index and label. As the kernel does, a node gives a reader only
// what comes after its open.
#include "fixture.h"

using namespace evdevtest;
using evsim::Call;
using evsim::Traits;

namespace {

Traits at_port(const char *name, const char *phys)
{
    Traits t = evsim::mouse(name);
    t.phys = phys;
    return t;
}

}

TEST_F(EvdevTest, AnUnpluggedMouseIsLostOnceAndGivesNothingMore)
{
    started_with_two_mice();
    evsim::motion(0, 1, 0);
    evsim::remove(0);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "first");
    evsim::motion(1, 3, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 1, 0, 3}}));
    // Its file is closed; the other mouse's and the watch stay.
    EXPECT_EQ(evsim::open_files(), 2);
}

// A read that fails with ENODEV is a loss, whatever poll said before.
TEST_F(EvdevTest, AReadThatFailsWithNoDeviceIsALoss)
{
    started_with_two_mice();
    evsim::motion(1, 1, 0);
    evsim::fail(Call::read, ENODEV, 0, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 1, 0, 0}}));
    evsim::motion(1, 1, 0);
    EXPECT_EQ(drain(), std::vector<Event>{});
}

TEST_F(EvdevTest, AReadThatFindsNothingIsNoLoss)
{
    started_with_two_mice();
    evsim::motion(0, 1, 0);
    for (int error : {EAGAIN, EINTR}) {
        evsim::fail(Call::read, error, 0, 1);
        EXPECT_EQ(drain(), std::vector<Event>{}) << error;
    }
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 1}}));
}

TEST_F(EvdevTest, DeviceLostAndAddedWriteOnlyKindAndDevice)
{
    started_with_two_mice();
    evsim::remove(1);
    InputEvent e = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(e.control, 9);
    EXPECT_EQ(e.reserved_b, 9);
    evsim::add(evsim::mouse("third"));
    e = {8, 8, 8, 8, 8, 8};
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(e.kind, DeviceAdded);
    EXPECT_EQ(e.device, 2);
    EXPECT_EQ(e.amount, 8);
    EXPECT_EQ(e.reserved_a, 8);
}

TEST_F(EvdevTest, AnArrivingMouseTakesTheNextIndexWithItsName)
{
    started_with_two_mice();
    EXPECT_EQ(evsim::watches(), 1);
    EXPECT_NE(evsim::watch_mask() & IN_CREATE, 0u);
    const int node = evsim::add(evsim::mouse("newcomer"));
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    evsim::motion(node, 3, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 2, 0, 3}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "newcomer");
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
}

TEST_F(EvdevTest, OnlyMiceArriveAndANodeTakenInIsNotAddedTwice)
{
    started_with_two_mice();
    evsim::add(evsim::keyboard());
    evsim::add(evsim::touchpad());
    evsim::add_entry("mouse3");
    evsim::set_open_error(0, 0); // a change of permissions on a mouse present
    EXPECT_EQ(drain(), std::vector<Event>{});
    evsim::add(evsim::pen_tablet(), 20, evsim::Appear::moved_in);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "Sim Pen Tablet");
}

// A node appears owned by root and gets its group a moment later, as udev
// makes them: the mouse arrives once it can be opened.
TEST_F(EvdevTest, ANodeMadeReadableAfterItAppearedArrives)
{
    started_with_two_mice();
    Traits locked = evsim::mouse("late permissions");
    locked.open_error = EACCES;
    const int node = evsim::add(locked);
    EXPECT_EQ(drain(), std::vector<Event>{});
    EXPECT_EQ(evsim::open_attempts(node), 1);
    evsim::set_open_error(node, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    evsim::button(node, BTN_LEFT, true);
    EXPECT_EQ(drain(), (std::vector<Event>{{button, 2, 0, 1}}));
}

TEST_F(EvdevTest, ALostMouseThatComesBackKeepsItsIndexAndLabel)
{
    evsim::add(at_port("twin", "usb-1/input0"), 0);
    evsim::add(at_port("twin", "usb-2/input0"), 1);
    evsim::add(at_port("other", "usb-3/input0"), 2);
    ASSERT_EQ(KestrapodStart(), 3);
    evsim::remove(1);
    evsim::remove(0);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {lost, 1, 0, 0}}));
    // Back at other nodes: each is known by its port.
    const int first_back = evsim::add(at_port("twin", "usb-1/input0"), 7);
    const int second_back = evsim::add(at_port("twin", "usb-2/input0"), 5);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 0, 0, 0}, {added, 1, 0, 0}}));
    evsim::motion(first_back, 1, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 1}}));
    evsim::motion(second_back, 2, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 1, 0, 2}}));
    EXPECT_EQ(KestrapodDeviceLabel(3), nullptr);
}

// Mice alike in port, ids and name (no port at all, say): the earliest lost
// comes back first.
TEST_F(EvdevTest, OfMiceAlikeTheEarliestLostComesBackFirst)
{
    evsim::add(at_port("twin", ""), 0);
    evsim::add(at_port("twin", ""), 1);
    evsim::add(at_port("twin", ""), 2);
    ASSERT_EQ(KestrapodStart(), 3);
    evsim::remove(2);
    drain();
    evsim::remove(0);
    drain();
    evsim::add(at_port("twin", ""), 3);
    evsim::add(at_port("twin", ""), 4);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}, {added, 0, 0, 0}}));
}

TEST_F(EvdevTest, AnotherMouseAfterALossTakesTheNextIndex)
{
    const struct {
        const char *what;
        Traits traits;
    } cases[] = {
        {"another port", at_port("first", "usb-9/input0")},
        {"another name", at_port("renamed", "usb-0000:00:14.0-1/input0")},
        {"other ids", [] {
             Traits t = evsim::mouse("first");
             t.id.product = 0x1234;
             return t;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        started_with_two_mice();
        evsim::remove(0);
        evsim::add(c.traits);
        EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 2, 0, 0}}));
        EXPECT_STREQ(KestrapodDeviceLabel(2), c.traits.name);
        KestrapodStop();
    }
}

// The watch tells of the new node before the old one's hang-up was seen:
// the mouse at that node is lost first, then the new one arrives.
TEST_F(EvdevTest, ANodeReplacedBeforeItsLossWasSeenIsLostThenAdded)
{
    started_with_two_mice();
    evsim::remove(1);
    const int node = evsim::add(evsim::mouse("replacement"), 1);
    ASSERT_EQ(node, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 1, 0, 0}, {added, 2, 0, 0}}));
}

// The kernel's inotify queue overflowed: every node is looked at again.
TEST_F(EvdevTest, AnOverflowOfTheWatchLooksAtEveryNodeAgain)
{
    started_with_two_mice();
    evsim::add(evsim::mouse("unannounced"), 4, evsim::Appear::quietly);
    EXPECT_EQ(drain(), std::vector<Event>{});
    evsim::overflow_watch();
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    EXPECT_EQ(evsim::opens(0), 1);
}

TEST_F(EvdevTest, TheThirtyThirdMouseToArriveIsIgnored)
{
    for (int i = 0; i < 31; ++i)
        evsim::add(evsim::mouse("mouse"));
    ASSERT_EQ(KestrapodStart(), 31);
    const int last = evsim::add(evsim::mouse("32nd"));
    const int ignored = evsim::add(evsim::mouse("33rd"));
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 31, 0, 0}}));
    evsim::motion(ignored, 5, 0);
    evsim::motion(last, 1, 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 31, 0, 1}}));
    EXPECT_EQ(KestrapodDeviceLabel(32), nullptr);
    EXPECT_EQ(evsim::open_files(), 33);
}

// Without a watch (the system refused one) the mice found at start work on,
// and none arrives.
TEST_F(EvdevTest, WithoutAWatchTheMiceAtStartStillWork)
{
    for (Call refused : {Call::inotify_init1, Call::inotify_add_watch}) {
        SCOPED_TRACE(evsim::call_name(refused));
        evsim::reset();
        evsim::fail(refused, EMFILE);
        started_with_two_mice();
        EXPECT_EQ(evsim::open_files(), 2);
        evsim::add(evsim::mouse("unseen"));
        evsim::motion(0, 1, 0);
        EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 1}}));
        KestrapodStop();
        expect_nothing_open();
    }
}

// A start begins afresh: the mice of the earlier run, arrived or lost, are
// forgotten and the indexes follow the node numbers again.
TEST_F(EvdevTest, AStartAfterStopNumbersTheMiceAfresh)
{
    started_with_two_mice();
    evsim::remove(0);
    evsim::add(evsim::mouse("late"), 5);
    drain();
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "second");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "late");
    evsim::add(evsim::mouse("first"), 0);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    EXPECT_STREQ(KestrapodDeviceLabel(2), "first");
}
