// Records in, events out: motion, each button, repeats, the wheel in both
// its forms, absolute devices, and the order of one report's events.
#include <functional>

#include "fixture.h"

using namespace evdevtest;
using evsim::Traits;

namespace {

// A table of cases drives one test: each case resets the simulator, adds the mouse under test at
// node 0 and a plain one at node 1, starts the library, sends its records, and only then drains
// and compares the whole list of events. Records gather until a report ends, so a case chooses
// between helpers that send one record and the evsim calls that send a whole report. The tests
// after the table need their own set-up: wheel turns past the limit of a report, the reserved
// fields, and a button held across a stop and a start.
constexpr int mouse0 = 0, mouse1 = 1;

struct Case {
    const char *what;
    Traits first; // mouse 0, at node 0; mouse 1 is a plain mouse at node 1
    std::function<void()> input;
    std::vector<Event> expected;
};

// Sends one record and leaves the report open, so a case can put several records into one report
// and end it with evsim::syn.
void key(int node, uint16_t code, int32_t value) { evsim::emit(node, EV_KEY, code, value); }
void relative(int node, uint16_t code, int32_t value) { evsim::emit(node, EV_REL, code, value); }

// Takes REL_WHEEL away from the plain mouse, so whole notches have to be worked out from the
// high-resolution records.
Traits hi_res_only()
{
    Traits t = evsim::mouse("hi-res wheel only");
    evsim::capability(t, EV_REL, REL_WHEEL, false);
    return t;
}

Traits with_back_and_forward()
{
    Traits t = evsim::mouse("eight buttons");
    for (int code : {BTN_FORWARD, BTN_BACK, BTN_TASK})
        evsim::capability(t, EV_KEY, code);
    return t;
}

// The position is set before any record is sent, so an axis that never moves must still be
// reported from here.
Traits placed_tablet()
{
    Traits t = evsim::absolute_mouse();
    t.position[0] = 1000;
    t.position[1] = 2000;
    return t;
}

// An expected event reads kind, device, control, amount: {rel, 0, 1, -3} is mouse 0 moving -3 on
// axis 1, which is y.
const Case cases[] = {
    {"motion on both axes, x then y", evsim::mouse(), [] { evsim::motion(mouse0, 5, -3); },
     {{rel, 0, 0, 5}, {rel, 0, 1, -3}}},
    {"y alone, then x alone", evsim::mouse(),
     [] {
         evsim::motion(mouse0, 0, 4);
         evsim::motion(mouse0, -2, 0);
     },
     {{rel, 0, 1, 4}, {rel, 0, 0, -2}}},
    {"nothing comes before the report ends", evsim::mouse(),
     [] {
         relative(mouse0, REL_X, 7);
         key(mouse0, BTN_LEFT, 1);
     },
     {}},
    {"the records of one report add up per axis", evsim::mouse(),
     [] {
         // Y sums to 2 - 2 = 0 and gives no event at all; X sums to 1 + 2 = 3.
         relative(mouse0, REL_Y, 2);
         relative(mouse0, REL_X, 1);
         relative(mouse0, REL_X, 2);
         relative(mouse0, REL_Y, -2);
         evsim::syn(mouse0);
     },
     {{rel, 0, 0, 3}}},
    {"a sum beyond 32 bits is held at the limit", evsim::mouse(),
     [] {
         // The sum is held, not wrapped: twice INT32_MAX would wrap to -2 and turn the motion
         // round.
         relative(mouse0, REL_X, INT32_MAX);
         relative(mouse0, REL_X, INT32_MAX);
         relative(mouse0, REL_Y, INT32_MIN);
         relative(mouse0, REL_Y, -5);
         evsim::syn(mouse0);
     },
     {{rel, 0, 0, INT32_MAX}, {rel, 0, 1, INT32_MIN}}},
    {"every button, pressed and released", evsim::mouse(),
     [] {
         for (uint16_t code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA}) {
             evsim::button(mouse0, code, true);
             evsim::button(mouse0, code, false);
         }
     },
     {{button, 0, 0, 1}, {button, 0, 0, 0}, {button, 0, 1, 1}, {button, 0, 1, 0}, {button, 0, 2, 1},
      {button, 0, 2, 0}, {button, 0, 3, 1}, {button, 0, 3, 0}, {button, 0, 4, 1}, {button, 0, 4, 0}}},
    {"BTN_BACK is the fourth and BTN_FORWARD the fifth; BTN_TASK gives nothing", with_back_and_forward(),
     [] {
         for (uint16_t code : {BTN_BACK, BTN_FORWARD, BTN_TASK})
             evsim::button(mouse0, code, true);
     },
     {{button, 0, 3, 1}, {button, 0, 4, 1}}},
    {"two codes of one button: pressed with the first, released with the last", with_back_and_forward(),
     [] {
         // Both codes stand for control 3, which counts as down while either is held: the second
         // press and the first release change nothing.
         evsim::button(mouse0, BTN_SIDE, true);
         evsim::button(mouse0, BTN_BACK, true);
         evsim::button(mouse0, BTN_SIDE, false);
         evsim::button(mouse0, BTN_BACK, false);
     },
     {{button, 0, 3, 1}, {button, 0, 3, 0}}},
    {"key repeats and other values give nothing", evsim::mouse(),
     [] {
         evsim::button(mouse0, BTN_LEFT, true);
         // Value 2 is the kernel's key repeat. The release at the end must still give its event,
         // which shows that none of these values changed the held state.
         key(mouse0, BTN_LEFT, 2);
         evsim::syn(mouse0);
         key(mouse0, BTN_LEFT, -1);
         key(mouse0, BTN_LEFT, 7);
         evsim::syn(mouse0);
         evsim::button(mouse0, BTN_LEFT, false);
     },
     {{button, 0, 0, 1}, {button, 0, 0, 0}}},
    {"a press the caller already knows gives nothing again", evsim::mouse(),
     [] {
         evsim::button(mouse0, BTN_RIGHT, true);
         evsim::button(mouse0, BTN_RIGHT, true);
     },
     {{button, 0, 1, 1}}},
    {"a click within one report: down, then up", evsim::mouse(),
     [] {
         // The button ends the report as it began, up, so comparing only the two end states would
         // lose the click.
         key(mouse0, BTN_LEFT, 1);
         key(mouse0, BTN_LEFT, 0);
         evsim::syn(mouse0);
     },
     {{button, 0, 0, 1}, {button, 0, 0, 0}}},
    {"a held button let go and pressed within one report: up, then down", evsim::mouse(),
     [] {
         evsim::button(mouse0, BTN_MIDDLE, true);
         key(mouse0, BTN_MIDDLE, 0);
         key(mouse0, BTN_MIDDLE, 1);
         evsim::syn(mouse0);
     },
     {{button, 0, 2, 1}, {button, 0, 2, 0}, {button, 0, 2, 1}}},
    {"three changes within one report end as the last", evsim::mouse(),
     [] {
         // The button began up and ends down, so one event tells the change; the release and
         // second press between are not told apart.
         key(mouse0, BTN_LEFT, 1);
         key(mouse0, BTN_LEFT, 0);
         key(mouse0, BTN_LEFT, 1);
         evsim::syn(mouse0);
     },
     {{button, 0, 0, 1}}},
    {"one report: x, y, buttons left to fifth, then the wheel", evsim::mouse(),
     [] {
         // The records are sent out of order on purpose: the order of the events is fixed and does
         // not follow that of the records.
         relative(mouse0, REL_WHEEL, -1);
         key(mouse0, BTN_EXTRA, 1);
         key(mouse0, BTN_RIGHT, 1);
         relative(mouse0, REL_Y, 6);
         key(mouse0, BTN_LEFT, 1);
         relative(mouse0, REL_X, -4);
         evsim::syn(mouse0);
     },
     {{rel, 0, 0, -4}, {rel, 0, 1, 6}, {button, 0, 0, 1}, {button, 0, 1, 1}, {button, 0, 4, 1}, {wheel, 0, 0, -1}}},
    {"a wheel step per notch, of its sign; high resolution counted once", evsim::mouse(),
     [] {
         evsim::wheel(mouse0, 1);
         evsim::wheel(mouse0, -2);
     },
     {{wheel, 0, 0, 1}, {wheel, 0, 0, -1}, {wheel, 0, 0, -1}}},
    {"a wheel of high resolution alone adds up to whole notches", hi_res_only(),
     [] {
         // A notch is 120 units, and the rest is carried over, also through a change of direction.
         // 60 + 30 + 30 gives one step; -15 + 45 leaves 30; 360 makes 390, three steps with 30
         // left; -480 makes -450, three steps back with -90 left.
         for (int32_t value : {60, 30, 30, -15, 45, 360, -480}) {
             relative(mouse0, REL_WHEEL_HI_RES, value);
             evsim::syn(mouse0);
         }
     },
     {{wheel, 0, 0, 1}, {wheel, 0, 0, 1}, {wheel, 0, 0, 1}, {wheel, 0, 0, 1}, {wheel, 0, 0, -1}, {wheel, 0, 0, -1},
      {wheel, 0, 0, -1}}},
    {"sideways wheels, dials and other records give nothing", evsim::mouse(),
     [] {
         relative(mouse0, REL_HWHEEL, 1);
         relative(mouse0, REL_HWHEEL_HI_RES, 120);
         relative(mouse0, REL_DIAL, 3);
         evsim::emit(mouse0, EV_MSC, MSC_SCAN, 0x90001);
         evsim::emit(mouse0, EV_LED, LED_NUML, 1);
         evsim::emit(mouse0, EV_ABS, ABS_X, 10);
         evsim::emit(mouse0, EV_SYN, SYN_CONFIG, 0);
         key(mouse0, KEY_A, 1);
         // Without this end of report the case would pass for the wrong reason, since an open
         // report gives nothing anyway.
         evsim::syn(mouse0);
     },
     {}},
    {"an absolute device gives both axes whenever either moves", evsim::absolute_mouse(),
     [] {
         evsim::move_to(mouse0, 100, 200);
         // Only Y is sent, so the X of 100 in the second pair of events comes from the remembered
         // position.
         evsim::emit(mouse0, EV_ABS, ABS_Y, 250);
         evsim::syn(mouse0);
         evsim::emit(mouse0, EV_ABS, ABS_X, 0);
         evsim::syn(mouse0);
     },
     {{abs_, 0, 0, 100}, {abs_, 0, 1, 200}, {abs_, 0, 0, 100}, {abs_, 0, 1, 250}, {abs_, 0, 0, 0}, {abs_, 0, 1, 250}}},
    {"an absolute device starts where the node says it is", placed_tablet(),
     [] {
         evsim::emit(mouse0, EV_ABS, ABS_X, 1500);
         evsim::syn(mouse0);
     },
     {{abs_, 0, 0, 1500}, {abs_, 0, 1, 2000}}},
    {"an absolute device ignores relative motion, and has buttons", evsim::absolute_mouse(),
     [] {
         // The motion lies in the same report as the press, so it would come out before the button
         // if it were counted.
         relative(mouse0, REL_X, 5);
         evsim::button(mouse0, BTN_RIGHT, true);
         evsim::syn(mouse0);
     },
     {{button, 0, 1, 1}}},
    {"a touch is the left button of a touchscreen", evsim::touchscreen(),
     [] {
         evsim::emit(mouse0, EV_ABS, ABS_X, 40);
         evsim::emit(mouse0, EV_ABS, ABS_Y, 50);
         key(mouse0, BTN_TOUCH, 1);
         evsim::syn(mouse0);
         // The second report holds no axis record, so the release comes without the position being
         // repeated.
         key(mouse0, BTN_TOUCH, 0);
         evsim::syn(mouse0);
     },
     {{abs_, 0, 0, 40}, {abs_, 0, 1, 50}, {button, 0, 0, 1}, {button, 0, 0, 0}}},
    {"a touch is no button of a mouse", evsim::mouse(),
     [] {
         key(mouse0, BTN_TOUCH, 1);
         evsim::syn(mouse0);
     },
     {}},
    {"a relative mouse ignores absolute axes", evsim::mouse(),
     [] {
         evsim::emit(mouse0, EV_ABS, ABS_X, 10);
         evsim::syn(mouse0);
     },
     {}},
    {"each mouse's input apart, in the order read", evsim::mouse(),
     [] {
         // Mouse 1 moves first, yet mouse 0's press is expected first: everything is sent before
         // the drain, which reads mouse 0's records before those of mouse 1. Within one mouse the
         // order sent is kept.
         evsim::motion(mouse1, 1, 1);
         evsim::button(mouse0, BTN_LEFT, true);
         evsim::motion(mouse1, -1, 0);
     },
     {{button, 0, 0, 1}, {rel, 1, 0, 1}, {rel, 1, 1, 1}, {rel, 1, 0, -1}}},
};

}

// Runs every case in one process, so each must leave the library stopped: a start while it is
// active is refused with -1.
TEST_F(EvdevTest, RecordsBecomeEvents)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        evsim::add(c.first, mouse0);
        evsim::add(evsim::mouse(), mouse1);
        ASSERT_EQ(KestrapodStart(), 2);
        c.input();
        EXPECT_EQ(drain(), c.expected);
        KestrapodStop();
    }
}

// A turn too large for a wheel is held at 64 steps a report, so that every
// report fits into the ring; the steps beyond are told as lost, after the
// report's steps and before the next report.
TEST_F(EvdevTest, AReportGivesAtMost64WheelStepsAndTellsTheRestAsLost)
{
    evsim::add(evsim::mouse());
    ASSERT_EQ(KestrapodStart(), 1);
    evsim::emit(0, EV_REL, REL_WHEEL, 1000000);
    evsim::syn(0);
    evsim::emit(0, EV_REL, REL_WHEEL, -70);
    evsim::syn(0);
    evsim::emit(0, EV_REL, REL_WHEEL, INT32_MAX);
    // The sum is kept wider than 32 bits: 2 * INT32_MAX - 64 is still beyond the limit, so the
    // loss is told as INT32_MAX. A sum held at the limit first would give INT32_MAX - 64.
    evsim::emit(0, EV_REL, REL_WHEEL, INT32_MAX);
    evsim::syn(0);
    // Exactly 64 steps fit, so this report has no loss notice, and the total is 4 * 64 steps plus
    // 3 notices.
    evsim::wheel(0, -64);
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 4 * 64u + 3);
    for (size_t i = 0; i < events.size(); ++i) {
        // The first three reports take 65 places each, 64 steps and a notice: i = 64 is the first
        // notice, i = 65 the first step of the second report. The last report begins at i = 195. A
        // loss is told as a positive count, 6 for the turn of -70.
        const size_t report = i / 65, at = i % 65;
        SCOPED_TRACE(i);
        if (report == 3)
            EXPECT_EQ(events[i], (Event{wheel, 0, 0, -1}));
        else if (at < 64)
            EXPECT_EQ(events[i], (Event{wheel, 0, 0, report == 1 ? -1 : 1}));
        else
            EXPECT_EQ(events[i], (Event{dropped, 0, 0, report == 0 ? 1000000 - 64 : report == 1 ? 6 : INT32_MAX}));
    }
}

// Motion, button and wheel events carry 0 in their reserved fields.
TEST_F(EvdevTest, EventsCarryZeroInTheReservedFields)
{
    evsim::add(evsim::mouse());
    ASSERT_EQ(KestrapodStart(), 1);
    evsim::motion(0, 1, 0);
    evsim::button(0, BTN_LEFT, true);
    evsim::wheel(0, 1);
    // The motion has no y part, so the three calls above give exactly three events.
    for (int i = 0; i < 3; ++i) {
        // Filled with 9 so that a zero found afterwards must have been written by the call.
        InputEvent e = {9, 9, 9, 9, 9, 9};
        ASSERT_EQ(KestrapodNextEvent(&e), 1);
        EXPECT_EQ(e.reserved_a, 0);
        EXPECT_EQ(e.reserved_b, 0);
    }
}

// A button held when the mouse is taken in: the caller was never told of
// it, so its release gives nothing; a press after that is reported.
TEST_F(EvdevTest, AButtonHeldAtStartIsNotReleasedToTheCaller)
{
    evsim::add(evsim::mouse(), 0);
    evsim::add(evsim::mouse(), 1);
    ASSERT_EQ(KestrapodStart(), 2);
    // The press is never drained, so the stop leaves the caller without word of it while the
    // button stays down for the second start.
    evsim::button(0, BTN_LEFT, true);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 2);
    evsim::button(0, BTN_LEFT, false);
    evsim::button(0, BTN_LEFT, true);
    EXPECT_EQ(drain(), (std::vector<Event>{{button, 0, 0, 1}}));
}
