// The timed read on the raw-input back end: each record is one report, dated
// by its message's time on the tick count's clock, widened across the tick
// count's wrap; a wheel step carries the wheel's raw turn.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "machine.h"
#include "recorded_event.h"

using namespace lifecycle;

namespace {

constexpr int32_t rel = RelativeMotion, button = ButtonChange, wheel = WheelStep, lost = DeviceLost;
constexpr int64_t lap_ms = int64_t{1} << 32;

struct Timed {
    int32_t kind, device, control, amount;
    int64_t time_us;
    uint32_t report;
    int32_t wheel_delta;
    bool operator==(const Timed &o) const
    {
        return kind == o.kind && device == o.device && control == o.control && amount == o.amount &&
               time_us == o.time_us && report == o.report && wheel_delta == o.wheel_delta;
    }
};

std::ostream &operator<<(std::ostream &out, const Timed &e)
{
    return out << "{kind " << e.kind << ", device " << e.device << ", control " << e.control << ", amount "
               << e.amount << ", " << e.time_us << " us, report " << e.report << ", wheel " << e.wheel_delta << "}";
}

// Everything waiting, by the timed call; a notice keeps the zeros of the
// record it is written into.
std::vector<Timed> drain_timed()
{
    std::vector<Timed> out;
    KestrapodTimedEvent e = {};
    while ((e = KestrapodTimedEvent{}, KestrapodNextTimedEvent(&e)))
        out.push_back({e.event.kind, e.event.device, e.event.control, e.event.amount, e.time_us, e.report,
                       e.wheel_delta});
    return out;
}

class TimedRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        add_mice(2, mice);
        ASSERT_EQ(KestrapodStart(), 2);
    }
    void TearDown() override { EXPECT_EQ(sim::lock_misuse(), 0); }

    HANDLE mice[2] = {};
};

}

// Records queued 7 ms apart and read half a second later keep their own
// times; one the caller's own loop hands over meanwhile is dated when that
// loop retrieved it, and is the first report, being the first read. A
// record that gives no event is no report. A notice has report 0 and the
// time of the latest report read before it.
TEST_F(TimedRead, EachRecordIsOneReportDatedByItsMessage)
{
    sim::set_ticks(1000);
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 5, -7));
    sim::advance_ticks(3);
    sim::queue_record(sim::mouse_record(mice[0], 0, RI_MOUSE_HWHEEL | RI_MOUSE_WHEEL, 0, 0, 0));
    sim::advance_ticks(4);
    sim::queue_record(sim::mouse_record(mice[1], 0, RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_LEFT_BUTTON_UP, 0, 0, 0));
    sim::advance_ticks(7);
    sim::queue_record(sim::mouse_record(mice[0], 0, RI_MOUSE_WHEEL, static_cast<USHORT>(-240), 0, 0));
    sim::advance_ticks(500);
    sim::deliver_record(sim::mouse_record(mice[1], 0, 0, 0, 0, 3));
    sim::advance_ticks(300);

    const std::vector<Timed> expected = {
        {rel, 1, 1, 3, 1514000, 1, 0},         {rel, 0, 0, 5, 1000000, 2, 0},    {rel, 0, 1, -7, 1000000, 2, 0},
        {button, 1, 0, 1, 1007000, 3, 0},      {button, 1, 0, 0, 1007000, 3, 0}, {wheel, 0, 0, -1, 1014000, 4, -240},
    };
    EXPECT_EQ(drain_timed(), expected);

    sim::remove(mice[1]);
    EXPECT_EQ(drain_timed(), (std::vector<Timed>{{lost, 1, 0, 0, 1014000, 0, 0}}));
}

// The plain and the timed calls take from the one queue, each event once.
TEST_F(TimedRead, PlainAndTimedCallsShareTheQueue)
{
    sim::set_ticks(50);
    for (int n = 0; n < 6; ++n) {
        sim::queue_record(sim::mouse_record(mice[n % 2], 0, 0, 0, n + 1, -(n + 1)));
        sim::advance_ticks(3);
    }
    for (int n = 0; n < 6; ++n) {
        InputEvent plain;
        ASSERT_EQ(KestrapodNextEvent(&plain), 1);
        EXPECT_EQ(recorded::of(plain), (recorded::Event{rel, n % 2, 0, n + 1}));
        KestrapodTimedEvent timed;
        ASSERT_EQ(KestrapodNextTimedEvent(&timed), 1);
        EXPECT_EQ(recorded::of(timed.event), (recorded::Event{rel, n % 2, 1, -(n + 1)}));
        EXPECT_EQ(timed.time_us, (50 + 3 * n) * 1000);
        EXPECT_EQ(timed.report, static_cast<uint32_t>(n + 1));
    }
    KestrapodTimedEvent none = {};
    EXPECT_EQ(KestrapodNextTimedEvent(&none), 0);
}

// The wheel's turn as the record gives it: usButtonData read as a signed
// 16-bit number, on the one WheelStep; every other event carries 0.
TEST_F(TimedRead, TheWheelStepCarriesTheRawTurn)
{
    struct Case {
        USHORT data;
        int32_t step, delta;
    };
    const Case cases[] = {{120, 1, 120}, {static_cast<USHORT>(-240), -1, -240}, {0x8000, -1, -32768},
                          {0x7FFF, 1, 32767}, {0xFFFF, -1, -1},                 {1, 1, 1}};
    for (const Case &c : cases) {
        sim::deliver_record(sim::mouse_record(mice[0], 0, RI_MOUSE_WHEEL | RI_MOUSE_RIGHT_BUTTON_DOWN, c.data, 2, 0));
        const std::vector<Timed> events = drain_timed();
        ASSERT_EQ(events.size(), 3u) << c.data;
        EXPECT_EQ(events[0].wheel_delta, 0) << c.data;
        EXPECT_EQ(events[1].wheel_delta, 0) << c.data;
        EXPECT_EQ(events[2].kind, wheel) << c.data;
        EXPECT_EQ(events[2].amount, c.step) << c.data;
        EXPECT_EQ(events[2].wheel_delta, c.delta) << c.data;
    }
}

// The tick count wraps every 49.7 days. A record stamped before the wrap
// and read after it lies on the lap before; the times go on growing over
// two wraps, and one stamped a little ahead of a coarse tick count is no
// lap behind.
TEST_F(TimedRead, TimesGoOnGrowingAcrossTheTickCountsWrap)
{
    sim::set_ticks(static_cast<DWORD>(lap_ms - 30));
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 1, 0));
    EXPECT_EQ(drain_timed().at(0).time_us, (lap_ms - 30) * 1000);

    sim::advance_ticks(20);
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 2, 0));
    sim::advance_ticks(20);
    ASSERT_EQ(sim::ticks(), 10u);
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 3, 0));
    sim::advance_ticks(5);
    std::vector<Timed> events = drain_timed();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time_us, (lap_ms - 10) * 1000);
    EXPECT_EQ(events[1].time_us, (lap_ms + 10) * 1000);

    // Half a lap at a time, with a record read in each half: the second wrap.
    for (int half = 1; half <= 2; ++half) {
        sim::advance_ticks(0x80000000u);
        sim::deliver_record(sim::mouse_record(mice[0], 0, 0, 0, 4, 0));
        EXPECT_EQ(drain_timed().at(0).time_us, (lap_ms + 15 + half * (lap_ms / 2)) * 1000) << half;
    }

    sim::lead_message_times(3);
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 5, 0));
    EXPECT_EQ(drain_timed().at(0).time_us, (2 * lap_ms + 15 + 3) * 1000);
}
