// After SYN_DROPPED (the kernel's buffer for the reader overflowed): the
// caller is told of the loss where it is, with an EventsDropped without a
// count; the broken report is dropped, the records up to the next
// SYN_REPORT too, and then every button whose state differs from what the
// caller was told is reported, so that a release is never lost and no
// button sticks.
#include <functional>

#include "fixture.h"

using namespace evdevtest;

namespace {

constexpr int mouse0 = 0;

void key(uint16_t code, int32_t value) { evsim::emit(mouse0, EV_KEY, code, value); }

struct Case {
    const char *what;
    std::function<void()> before; // read by the caller before the drop
    std::function<void()> input;
    std::vector<Event> expected;
};

const Case cases[] = {
    {"the broken report and the rest up to the next SYN_REPORT are dropped", [] {},
     [] {
         evsim::emit(mouse0, EV_REL, REL_X, 5);
         evsim::overflow(mouse0);
         evsim::emit(mouse0, EV_REL, REL_Y, 7);
         evsim::emit(mouse0, EV_REL, REL_WHEEL, 1);
         evsim::syn(mouse0);
         evsim::motion(mouse0, 2, 0);
     },
     {{dropped, 0, 0, 0}, {rel, 0, 0, 2}}},
    {"a release lost in the drop is reported", [] { evsim::button(mouse0, BTN_LEFT, true); },
     [] {
         evsim::overflow(mouse0);
         key(BTN_LEFT, 0);
         evsim::syn(mouse0);
     },
     {{dropped, 0, 0, 0}, {button, 0, 0, 0}}},
    {"a press lost in the drop is reported", [] {},
     [] {
         key(BTN_RIGHT, 1);
         evsim::overflow(mouse0);
         evsim::syn(mouse0);
     },
     {{dropped, 0, 0, 0}, {button, 0, 1, 1}}},
    // The buttons are read as they are when the report is read, not as they
    // were when it was made.
    {"a click made and lost before the reading gives nothing", [] {},
     [] {
         key(BTN_RIGHT, 1);
         evsim::overflow(mouse0);
         evsim::syn(mouse0);
         evsim::button(mouse0, BTN_RIGHT, false);
     },
     {{dropped, 0, 0, 0}}},
    {"buttons the caller knows right give nothing", [] { evsim::button(mouse0, BTN_MIDDLE, true); },
     [] {
         evsim::overflow(mouse0);
         evsim::syn(mouse0);
     },
     {{dropped, 0, 0, 0}}},
    {"every button that differs, left to fifth",
     [] {
         evsim::button(mouse0, BTN_EXTRA, true);
         evsim::button(mouse0, BTN_LEFT, true);
     },
     [] {
         key(BTN_LEFT, 0);
         key(BTN_SIDE, 1);
         key(BTN_EXTRA, 0);
         evsim::overflow(mouse0);
         evsim::syn(mouse0);
     },
     {{dropped, 0, 0, 0}, {button, 0, 0, 0}, {button, 0, 3, 1}, {button, 0, 4, 0}}},
    {"what comes after the resynchronising report is read as usual", [] { evsim::button(mouse0, BTN_LEFT, true); },
     [] {
         evsim::overflow(mouse0);
         evsim::syn(mouse0);
         evsim::button(mouse0, BTN_LEFT, false);
         evsim::motion(mouse0, 0, 3);
     },
     {{dropped, 0, 0, 0}, {button, 0, 0, 0}, {rel, 0, 1, 3}}},
    {"a second drop before the report ends drops on, within the same gap", [] {},
     [] {
         evsim::overflow(mouse0);
         evsim::emit(mouse0, EV_REL, REL_X, 1);
         evsim::overflow(mouse0);
         evsim::emit(mouse0, EV_REL, REL_X, 1);
         evsim::syn(mouse0);
         evsim::motion(mouse0, 4, 0);
     },
     {{dropped, 0, 0, 0}, {rel, 0, 0, 4}}},
};

}

TEST_F(EvdevTest, ADropIsFollowedByTheButtonsAsTheyAre)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        evsim::add(evsim::mouse(), mouse0);
        ASSERT_EQ(KestrapodStart(), 1);
        c.before();
        drain();
        c.input();
        EXPECT_EQ(drain(), c.expected);
        KestrapodStop();
    }
}

// A real overflow: the reader does not read while the mouse floods, the
// kernel's buffer keeps SYN_DROPPED and the newest record, the loss is told
// once, and the release made meanwhile is still reported after it.
TEST_F(EvdevTest, AFloodThatOverflowsTheKernelsBufferLosesNoRelease)
{
    evsim::Traits small = evsim::mouse();
    small.buffer = 16;
    evsim::add(small, mouse0);
    evsim::add(evsim::mouse("quiet"), 1);
    ASSERT_EQ(KestrapodStart(), 2);
    evsim::button(mouse0, BTN_LEFT, true);
    drain();
    for (int i = 0; i < 20; ++i)
        evsim::motion(mouse0, 1, 1);
    evsim::button(mouse0, BTN_LEFT, false);
    for (int i = 0; i < 20; ++i)
        evsim::motion(mouse0, 1, 1);
    evsim::motion(1, 9, 0);
    const std::vector<Event> events = drain();
    int releases = 0, moves = 0, others = 0, losses = 0;
    for (const Event &e : events) {
        releases += e == Event{button, 0, 0, 0};
        moves += e.kind == rel && e.device == 0;
        others += e == Event{rel, 1, 0, 9};
        losses += e.kind == dropped;
        if (e.kind == dropped) {
            EXPECT_EQ(e, (Event{dropped, 0, 0, 0}));
        }
        if (e == Event{button, 0, 0, 0}) {
            EXPECT_EQ(losses, 1) << "the release before the loss was told";
        }
    }
    EXPECT_EQ(releases, 1);
    EXPECT_LT(moves, 2 * 40);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(losses, 1);
}

// An absolute device's position is read again after a drop; a move lost in
// it gives both axes.
TEST_F(EvdevTest, AnAbsoluteDeviceIsPlacedAgainAfterADrop)
{
    evsim::add(evsim::absolute_mouse(), mouse0);
    ASSERT_EQ(KestrapodStart(), 1);
    evsim::move_to(mouse0, 10, 20);
    drain();
    evsim::emit(mouse0, EV_ABS, ABS_X, 30);
    evsim::overflow(mouse0);
    evsim::syn(mouse0);
    evsim::overflow(mouse0);
    evsim::syn(mouse0);
    EXPECT_EQ(drain(), (std::vector<Event>{{dropped, 0, 0, 0}, {abs_, 0, 0, 30}, {abs_, 0, 1, 20}}));
}

// When the buttons cannot be read after a drop, they stay as they were.
TEST_F(EvdevTest, ButtonsThatCannotBeReadAfterADropStayAsTheyWere)
{
    evsim::add(evsim::mouse(), mouse0);
    ASSERT_EQ(KestrapodStart(), 1);
    evsim::button(mouse0, BTN_LEFT, true);
    drain();
    key(BTN_LEFT, 0);
    evsim::overflow(mouse0);
    evsim::syn(mouse0);
    evsim::fail(evsim::Call::ioctl, EIO, 0, 1);
    EXPECT_EQ(drain(), (std::vector<Event>{{dropped, 0, 0, 0}}));
    evsim::button(mouse0, BTN_LEFT, false);
    EXPECT_EQ(drain(), (std::vector<Event>{{button, 0, 0, 0}}));
}
