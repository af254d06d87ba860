// The timed read on the X11 back end: each raw event of a mouse is one
// report, numbered in order and stamped with the server's time widened
// across its 32-bit wrap; a wheel step carries its turn, 120 a notch.
#include "fixture.h"

using namespace x11test;

namespace {

constexpr int32_t rel = RelativeMotion, button = ButtonChange, wheel = WheelStep, lost = DeviceLost,
                  added = DeviceAdded;
constexpr int mouse0 = 6, mouse1 = 7, smooth_mouse = 8, master = 2;

void started_with_three_mice()
{
    xsim::add_masters();
    xsim::add_mouse("first");
    xsim::add_mouse("second");
    xsim::DeviceTraits smooth = mouse("smooth");
    smooth.scroll_valuator = 3;
    smooth.scroll_increment = 15;
    xsim::add_device(smooth);
    ASSERT_EQ(KestrapodStart(), 3);
}

void scroll(int device, double value)
{
    const int numbers[] = {3};
    xsim::raw_event(XCB_INPUT_RAW_MOTION, device, 0, 0, 1, numbers, &value);
}

// The events with their time in milliseconds, report and wheel turn.
struct Stamped {
    Event event;
    int64_t time_ms;
    uint32_t report;
    int32_t wheel_delta;
    bool operator==(const Stamped &o) const
    {
        return event == o.event && time_ms == o.time_ms && report == o.report && wheel_delta == o.wheel_delta;
    }
};

std::ostream &operator<<(std::ostream &out, const Stamped &s)
{
    return out << s.event << " at " << s.time_ms << " ms, report " << s.report << ", wheel " << s.wheel_delta;
}

std::vector<Stamped> drain_stamped()
{
    std::vector<Stamped> events;
    for (const Timed &t : drain_timed()) {
        EXPECT_EQ(t.time_us % 1000, 0) << t.event; // whole milliseconds of the server
        events.push_back({t.event, t.time_us / 1000, t.report, t.wheel_delta});
    }
    return events;
}

}

// Events of one raw event share its report; raw events that give nothing
// (the master's copy, a fraction, a sideways wheel) take no number; a
// notice has report 0 and the time of the report before it.
TEST_F(X11Test, EachRawEventOfAMouseIsOneReportAtItsServerTime)
{
    started_with_three_mice();
    xsim::set_time(1000);
    xsim::raw_motion(mouse0, 3, 4);
    xsim::set_time(1004);
    xsim::raw_motion_from_master(master, mouse0, 3, 4);
    xsim::raw_x(mouse1, 0.5);
    xsim::raw_button(mouse1, 6, true);
    xsim::set_time(1005);
    xsim::raw_button(mouse1, 1, true);
    xsim::set_time(1010);
    xsim::raw_button(mouse0, 4, true);
    xsim::raw_button(mouse0, 4, false);
    xsim::raw_button(mouse0, 5, true);
    xsim::set_time(1020);
    scroll(smooth_mouse, 45); // three notches down
    scroll(smooth_mouse, -7.5);
    xsim::set_time(1030);
    scroll(smooth_mouse, -7.5); // half a notch twice: one up
    xsim::hierarchy(mouse1, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    EXPECT_EQ(drain_stamped(), (std::vector<Stamped>{{{rel, 0, 0, 3}, 1000, 1, 0},
                                                     {{rel, 0, 1, 4}, 1000, 1, 0},
                                                     {{button, 1, 0, 1}, 1005, 2, 0},
                                                     {{wheel, 0, 0, 1}, 1010, 3, 120},
                                                     {{wheel, 0, 0, -1}, 1010, 4, -120},
                                                     {{wheel, 2, 0, -1}, 1020, 5, -120},
                                                     {{wheel, 2, 0, -1}, 1020, 5, -120},
                                                     {{wheel, 2, 0, -1}, 1020, 5, -120},
                                                     {{wheel, 2, 0, 1}, 1030, 6, 120},
                                                     {{lost, 1, 0, 0}, 1030, 0, 0}}));
}

// The server's time is 32 bits of milliseconds: a time more than half the
// range behind the latest has wrapped past it, one less behind is earlier.
TEST_F(X11Test, TheServerTimeIsWidenedAcrossItsWrap)
{
    constexpr int64_t wrap = int64_t{1} << 32;
    const struct {
        const char *what;
        std::vector<uint32_t> sent;
        std::vector<int64_t> widened;
    } cases[] = {
        {"forward across the wrap", {0xFFFFFF00u, 0x100}, {0xFFFFFF00u, wrap + 0x100}},
        {"a little behind the latest stays in its wrap", {5000, 4990, 5010}, {5000, 4990, 5010}},
        {"a little behind across the wrap just passed", {0xFFFFFFF0u, 0x10, 0xFFFFFFF8u, 0x20},
         {0xFFFFFFF0u, wrap + 0x10, 0xFFFFFFF8u, wrap + 0x20}},
        {"more than half the range behind is a wrap; less is not", {0xC0000000u, 0x40000001, 0x3FFFFFFF},
         {0xC0000000u, 0x40000001, wrap + 0x3FFFFFFF}},
        {"two wraps", {0, 0x60000000, 0xC0000000u, 0x20000000, 0x80000000u, 0xE0000000u, 0x40000000},
         {0, 0x60000000, 0xC0000000u, wrap + 0x20000000, wrap + 0x80000000u, wrap + 0xE0000000u,
          2 * wrap + 0x40000000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KestrapodStop();
        xsim::reset();
        xsim::add_masters();
        xsim::add_mouse("mouse");
        ASSERT_EQ(KestrapodStart(), 1);
        for (const uint32_t time : c.sent) {
            xsim::set_time(time);
            xsim::raw_x(mouse0, 1);
        }
        const std::vector<Timed> events = drain_timed();
        ASSERT_EQ(events.size(), c.widened.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].time_us, c.widened[i] * 1000) << i;
            EXPECT_EQ(events[i].report, i + 1);
        }
    }
    // A start begins afresh: a time before the last run's does not wrap.
    xsim::set_time(7);
    xsim::raw_x(mouse0, 1);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 1);
    xsim::set_time(3);
    xsim::raw_x(mouse0, 1);
    const std::vector<Timed> events = drain_timed();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time_us, 3000);
    EXPECT_EQ(events[0].report, 1u);
}

// A local server's time is the monotonic clock's milliseconds in 32 bits:
// on a machine up longer than they hold, the first time seen is placed on
// the clock's lap nearest to now, also just across a wrap, and the times
// after it go on from there. Without the clock the laps count from 0.
TEST_F(X11Test, TheServerTimeLiesOnTheMonotonicClocksLap)
{
    constexpr int64_t wrap = int64_t{1} << 32;
    constexpr int64_t sixty_days = int64_t{60} * 24 * 3600 * 1000;
    const struct {
        const char *what;
        int64_t clock_ms;
        bool clock_refused;
        std::vector<uint32_t> sent;
        std::vector<int64_t> widened;
    } cases[] = {
        {"sixty days up", sixty_days, false,
         {static_cast<uint32_t>(sixty_days - 40), static_cast<uint32_t>(sixty_days - 20)},
         {sixty_days - 40, sixty_days - 20}},
        {"the clock just past a wrap, the time just before it", 2 * wrap + 5, false, {0xFFFFFFF0u, 3},
         {2 * wrap - 16, 2 * wrap + 3}},
        {"the clock just before a wrap, the time just past it", 2 * wrap - 5, false, {2, 0xFFFFFFFEu},
         {2 * wrap + 2, 2 * wrap - 2}},
        {"a time ahead of a young clock lies on its first lap", 1000, false, {0xFFFFF000u}, {0xFFFFF000u}},
        {"the clock refused", sixty_days, true, {static_cast<uint32_t>(sixty_days)},
         {static_cast<uint32_t>(sixty_days)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KestrapodStop();
        xsim::reset();
        xsim::add_masters();
        xsim::add_mouse("mouse");
        xsim::set_monotonic_clock(static_cast<uint64_t>(c.clock_ms));
        if (c.clock_refused)
            xsim::fail(xsim::Call::clock_gettime, 0, -1);
        ASSERT_EQ(KestrapodStart(), 1);
        for (const uint32_t time : c.sent) {
            xsim::set_time(time);
            xsim::raw_x(mouse0, 1);
        }
        const std::vector<Timed> events = drain_timed();
        ASSERT_EQ(events.size(), c.widened.size());
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i].time_us, c.widened[i] * 1000) << i;
    }
}

// The plain and the timed calls take from one queue: each event once, in
// order, whichever is called; the timed ones with their stamps.
TEST_F(X11Test, ThePlainAndTheTimedCallsInterleaved)
{
    started_with_three_mice();
    for (int i = 1; i <= 6; ++i) {
        xsim::set_time(100 * i);
        xsim::raw_motion(i % 2 ? mouse0 : mouse1, i, -i);
    }
    for (int i = 1; i <= 6; ++i) {
        const int32_t device = i % 2 ? 0 : 1;
        InputEvent plain = {};
        KestrapodTimedEvent timed = {};
        if (i % 3) {
            ASSERT_EQ(KestrapodNextEvent(&plain), 1);
            ASSERT_EQ(KestrapodNextTimedEvent(&timed), 1);
        } else {
            ASSERT_EQ(KestrapodWaitTimedEvent(&timed, 0), 1);
            ASSERT_EQ(KestrapodWaitEvent(&plain, 0), 1);
            std::swap(plain, timed.event);
        }
        const Event x = {rel, device, 0, i}, y = {rel, device, 1, -i};
        EXPECT_EQ(recorded::of(plain), x);
        EXPECT_EQ(recorded::of(timed.event), y);
        EXPECT_EQ(timed.time_us, 100000 * i);
        EXPECT_EQ(timed.report, static_cast<uint32_t>(i));
    }
    EXPECT_EQ(drain_timed().size(), 0u);
}

// Input that waited with XCB while the ring was full, and input held for an
// arriving mouse until the server's answer, keeps its own time and report.
TEST_F(X11Test, InputThatWaitedKeepsItsTimeAndReport)
{
    started_with_three_mice();
    xsim::hold_requests();
    const int late = xsim::plug(mouse("late"));
    xsim::set_time(10);
    xsim::raw_x(late, 1);
    for (int i = 1; i <= 2000; ++i) {
        xsim::set_time(10 + i);
        xsim::raw_x(mouse0, i);
    }
    InputEvent e;
    ASSERT_EQ(KestrapodNextEvent(&e), 1); // reads what fits
    xsim::process_requests();
    xsim::set_time(5000);
    xsim::raw_x(late, 2);
    const std::vector<Stamped> events = drain_stamped();
    ASSERT_EQ(events.size(), 1999u + 3u);
    for (int i = 2; i <= 2000; ++i)
        ASSERT_EQ(events[i - 2], (Stamped{{rel, 0, 0, i}, 10 + i, static_cast<uint32_t>(i), 0}));
    EXPECT_EQ(events[1999], (Stamped{{added, 3, 0, 0}, 2010, 0, 0}));
    EXPECT_EQ(events[2000], (Stamped{{rel, 3, 0, 1}, 10, 2001, 0}));
    EXPECT_EQ(events[2001], (Stamped{{rel, 3, 0, 2}, 5000, 2002, 0}));
}
