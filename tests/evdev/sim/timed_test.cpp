// The timed read of the input devices: a report's time is the kernel's
// time of its SYN_REPORT on the monotonic clock, which each node is asked
// for (the simulated files, as the kernel's, stamp on the realtime clock
// until asked), or the library's own clock when the node refuses; report
// numbers count the reports that give events; the wheel's turn in 120ths;
// and where input was lost.
#include <functional>

#include "fixture.h"
#include "timed_event.h"

using namespace evdevtest;
using timed_event::monotonic_us;
using timed_event::Timed;

namespace {

void key(int node, uint16_t code, int32_t value) { evsim::emit(node, EV_KEY, code, value); }
void relative(int node, uint16_t code, int32_t value) { evsim::emit(node, EV_REL, code, value); }

// A report of mouse 0's wheel: REL_WHEEL and REL_WHEEL_HI_RES, each when not 0.
void turn(int32_t notches, int32_t hi_res)
{
    if (notches)
        relative(0, REL_WHEEL, notches);
    if (hi_res)
        relative(0, REL_WHEEL_HI_RES, hi_res);
    evsim::syn(0);
}

std::vector<Timed> of_device(const std::vector<Timed> &events, int32_t device)
{
    std::vector<Timed> kept;
    for (const Timed &e : events)
        if (e.event.device == device)
            kept.push_back(e);
    return kept;
}

}

TEST_F(EvdevTest, EachReportHasItsSynReportsTimeAndTheNextNumber)
{
    started_with_two_mice();
    evsim::set_time(1000000);
    relative(0, REL_X, 5);
    evsim::set_time(1000250);
    relative(0, REL_Y, 1);
    evsim::syn(0);
    evsim::set_time(2000000);
    evsim::emit(0, EV_MSC, MSC_SCAN, 1);
    evsim::syn(0); // gives no event, and so takes no number
    evsim::set_time(2500000);
    evsim::motion(0, -2, 0);
    // The first event plain, the rest timed: one queue.
    InputEvent plain = {};
    ASSERT_EQ(KestrapodNextEvent(&plain), 1);
    EXPECT_EQ(recorded::of(plain), (Event{rel, 0, 0, 5}));
    EXPECT_EQ(timed_event::drain(), (std::vector<Timed>{{{rel, 0, 1, 1}, 1000250, 1, 0}, {{rel, 0, 0, -2}, 2500000, 2, 0}}));

    evsim::set_time(3000000);
    key(1, BTN_LEFT, 1);
    relative(1, REL_WHEEL, 1);
    relative(1, REL_WHEEL_HI_RES, 120);
    evsim::syn(1);
    EXPECT_EQ(timed_event::drain(),
              (std::vector<Timed>{{{button, 1, 0, 1}, 3000000, 3, 0}, {{wheel, 1, 0, 1}, 3000000, 3, 120}}));
    // A notice: no report, the time of the latest.
    evsim::set_time(3500000);
    evsim::remove(1);
    EXPECT_EQ(timed_event::drain(), (std::vector<Timed>{{{lost, 1, 0, 0}, 3000000, 0, 0}}));

    // A new start numbers from 1 again.
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 1);
    evsim::set_time(4000000);
    evsim::motion(0, 1, 0);
    EXPECT_EQ(timed_event::drain(), (std::vector<Timed>{{{rel, 0, 0, 1}, 4000000, 1, 0}}));
}

// The kernel's clock for a reader is the realtime clock: of a node that does
// not take the monotonic one, a report has the library's time of its read.
TEST_F(EvdevTest, ANodeWithoutTheMonotonicClockGivesTheTimeOfTheRead)
{
    evsim::Traits refusing = evsim::mouse("no clock");
    refusing.refused[0] = _IOC_NR(EVIOCSCLOCKID);
    evsim::add(refusing, 0);
    evsim::add(evsim::mouse("clock"), 1);
    ASSERT_EQ(KestrapodStart(), 2);
    evsim::set_time(5000000);
    evsim::motion(0, 3, 0);
    evsim::motion(1, 4, 0);
    const int64_t before = monotonic_us();
    const std::vector<Timed> events = timed_event::drain();
    const int64_t after = monotonic_us();
    ASSERT_EQ(events.size(), 2u);
    for (const Timed &e : events) {
        SCOPED_TRACE(e);
        if (e.event.device == 0) {
            EXPECT_GE(e.time_us, before);
            EXPECT_LE(e.time_us, after);
        } else {
            EXPECT_EQ(e.time_us, 5000000);
        }
    }
}

TEST_F(EvdevTest, AWheelStepsTurnIsIn120thsFromHighResolutionWhenTheDeviceSendsIt)
{
    evsim::Traits notches_only = evsim::mouse("notches only");
    evsim::capability(notches_only, EV_REL, REL_WHEEL_HI_RES, false);
    evsim::Traits hi_res_only = evsim::mouse("high resolution only");
    evsim::capability(hi_res_only, EV_REL, REL_WHEEL, false);
    // Each step as (amount, turn).
    using Steps = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        const char *what;
        evsim::Traits traits;
        std::function<void()> input;
        Steps steps;
    } cases[] = {
        {"a notch and its high resolution", evsim::mouse(), [] { evsim::wheel(0, 1); }, {{1, 120}}},
        {"two notches back", evsim::mouse(), [] { evsim::wheel(0, -2); }, {{-1, -120}, {-1, -120}}},
        {"a report's high resolution shared among its steps, adding up to it", evsim::mouse(),
         [] {
             turn(3, 361);
             turn(-2, -241);
         },
         {{1, 121}, {1, 120}, {1, 120}, {-1, -121}, {-1, -120}}},
        {"notches alone, 120 each", notches_only,
         [] { turn(2, 0); },
         {{1, 120}, {1, 120}}},
        {"a wheel finer than a notch: what turned since the last step", evsim::mouse(),
         [] {
             for (int i = 0; i < 3; ++i)
                 turn(0, 30);
             turn(1, 30);
             turn(-1, -120);
         },
         {{1, 120}, {-1, -120}}},
        {"high resolution alone, a step a notch, each what turned since the last", hi_res_only,
         [] {
             for (int32_t value : {60, 30, 30, 150, 90, -480})
                 turn(0, value);
         },
         {{1, 120}, {1, 150}, {1, 90}, {-1, -120}, {-1, -120}, {-1, -120}, {-1, -120}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        evsim::add(c.traits, 0);
        ASSERT_EQ(KestrapodStart(), 1);
        c.input();
        Steps steps;
        for (const Timed &e : timed_event::drain()) {
            EXPECT_EQ(e.event.kind, wheel);
            steps.push_back({e.event.amount, e.wheel_delta});
        }
        EXPECT_EQ(steps, c.steps);
        KestrapodStop();
    }
}

// SYN_DROPPED is told exactly where the gap is: before the events that
// resynchronise the mouse and any later event of it, with the time of the
// latest report, and beside the other mouse's input, which loses nothing.
TEST_F(EvdevTest, ADropIsToldWhereItIs)
{
    started_with_two_mice();
    evsim::set_time(100);
    evsim::motion(0, 1, 0);
    EXPECT_EQ(timed_event::drain(), (std::vector<Timed>{{{rel, 0, 0, 1}, 100, 1, 0}}));
    evsim::set_time(200);
    relative(0, REL_X, 7);
    evsim::overflow(0);
    evsim::set_time(250);
    evsim::motion(1, 9, 0);
    evsim::set_time(300);
    key(0, BTN_LEFT, 1);
    evsim::syn(0);
    evsim::set_time(400);
    evsim::motion(0, 0, 4);
    const std::vector<Timed> events = timed_event::drain();
    ASSERT_EQ(events.size(), 4u);
    const std::vector<Timed> of_0 = of_device(events, 0);
    ASSERT_EQ(of_0.size(), 3u);
    EXPECT_EQ(of_0[0].event, (Event{dropped, 0, 0, 0}));
    EXPECT_EQ(of_0[0].report, 0u);
    EXPECT_EQ(of_0[1].event, (Event{button, 0, 0, 1}));
    EXPECT_EQ(of_0[1].time_us, 300);
    EXPECT_EQ(of_0[2].event, (Event{rel, 0, 1, 4}));
    EXPECT_EQ(of_0[2].time_us, 400);
    EXPECT_EQ(of_0[2].report, of_0[1].report + 1);
    const std::vector<Timed> of_1 = of_device(events, 1);
    ASSERT_EQ(of_1.size(), 1u);
    EXPECT_EQ(of_1[0].event, (Event{rel, 1, 0, 9}));
    EXPECT_EQ(of_1[0].time_us, 250);
    // A notice has the time of the report before it.
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].report == 0) {
            EXPECT_EQ(events[i].time_us, i ? events[i - 1].time_us : 100) << i;
        }
    }
}

// A drop behind a full ring is told once there is room, like any event:
// it never pushes out input that waited before it.
TEST_F(EvdevTest, ADropBehindAFullRingWaitsInTheKernel)
{
    evsim::Traits roomy = evsim::mouse("roomy");
    roomy.buffer = 1024;
    evsim::add(roomy, 0);
    ASSERT_EQ(KestrapodStart(), 1);
    // 15 reports of 64 steps and 63 of motion fill the 1,023 places.
    for (int i = 0; i < 15; ++i) {
        relative(0, REL_WHEEL, 64);
        evsim::syn(0);
    }
    for (int i = 1; i <= 63; ++i)
        evsim::motion(0, i, 0);
    evsim::emit(0, EV_SYN, SYN_DROPPED, 0);
    key(0, BTN_LEFT, 1);
    evsim::syn(0);
    evsim::motion(0, 0, 5);
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 15 * 64 + 63 + 3u);
    for (size_t i = 0; i < 15 * 64; ++i)
        ASSERT_EQ(events[i], (Event{wheel, 0, 0, 1})) << i;
    for (int i = 1; i <= 63; ++i)
        ASSERT_EQ(events[15 * 64 + size_t(i) - 1], (Event{rel, 0, 0, i}));
    EXPECT_EQ(events[15 * 64 + 63], (Event{dropped, 0, 0, 0}));
    EXPECT_EQ(events[15 * 64 + 64], (Event{button, 0, 0, 1}));
    EXPECT_EQ(events[15 * 64 + 65], (Event{rel, 0, 1, 5}));
}
