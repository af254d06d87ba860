// The ring under load, and start failing at every point it can fail, against
// the simulated system.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "kestrapod.h"
#include "rawinput/capture_window.h"
#include "rawinput/state.h"
#include "sim.h"

namespace {

constexpr int mice = 4;
constexpr int capacity = 1023;

HANDLE handles[mice];

void add_mice()
{
    for (int i = 0; i < mice; ++i)
        handles[i] = sim::add_hid_mouse(i);
}

// Record n comes from mouse n % 4 and moves it n + 1 to the right: one event.
RAWINPUT numbered(int64_t n)
{
    return sim::mouse_record(handles[n % mice], 0, 0, 0, static_cast<LONG>(n + 1), 0);
}

// Takes events until none is left; the unplug probe finds every mouse present.
std::vector<InputEvent> drain()
{
    std::vector<InputEvent> out;
    InputEvent event;
    while (KestrapodNextEvent(&event))
        out.push_back(event);
    return out;
}

void expect_numbered(const std::vector<InputEvent> &events, int64_t first, int64_t count)
{
    ASSERT_EQ(static_cast<int64_t>(events.size()), count);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = first + i;
        const InputEvent &e = events[i];
        ASSERT_TRUE(e.kind == RelativeMotion && e.device == n % mice && e.control == 0 && e.amount == n + 1)
            << "event " << i << " should come from record " << n << " but has device " << e.device
            << ", amount " << e.amount;
    }
}

// Takes off the front of `events` the EventsDropped a full ring gives where
// input was pushed out, one per mouse that lost some, lowest index first,
// and checks them against `lost` (mouse, how many).
void expect_losses_first(std::vector<InputEvent> &events, const std::vector<std::pair<int, int>> &lost)
{
    ASSERT_GE(events.size(), lost.size());
    for (size_t i = 0; i < lost.size(); ++i) {
        EXPECT_EQ(events[i].kind, EventsDropped) << i;
        EXPECT_EQ(events[i].device, lost[i].first) << i;
        EXPECT_EQ(events[i].amount, lost[i].second) << i;
    }
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(lost.size()));
}

class Load : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        add_mice();
        ASSERT_EQ(KestrapodStart(), mice);
    }
};

}

// A caller that never drains while its own loop dispatches the input: the
// ring keeps the newest, after one count of what each mouse lost.
TEST_F(Load, AMillionRecordsWithoutAPollLeaveTheNewest1023InOrder)
{
    constexpr int64_t records = 1000000;
    for (int64_t n = 0; n < records; ++n)
        sim::deliver_record(numbered(n));
    std::vector<InputEvent> events = drain();
    // 998,977 pushed out: one more from mouse 0 than from each other.
    expect_losses_first(events, {{0, 249745}, {1, 249744}, {2, 249744}, {3, 249744}});
    expect_numbered(events, records - capacity, capacity);
    EXPECT_EQ(sim::lock_misuse(), 0);
}

// Waiting input stays with the system while the ring is full: the pump
// takes a record in only while the ring has room for all its events, so
// every one of 4,000 queued records comes out, once and in order, with its
// own report, however the caller mixes the plain and the timed calls.
TEST_F(Load, RecordsWaitingInTheQueueAllComeOutOnceInOrder)
{
    constexpr int64_t records = 4000;
    for (int64_t n = 0; n < records; ++n)
        sim::queue_record(numbered(n));
    const HWND window = kestrapod::rawinput::state.capture_window;
    ASSERT_EQ(sim::queued(window), records);

    std::vector<InputEvent> events;
    KestrapodTimedEvent timed;
    ASSERT_EQ(KestrapodNextTimedEvent(&timed), 1);
    // Up to a room of 12, less than one record may need.
    EXPECT_EQ(sim::queued(window), records - (capacity - 12));
    EXPECT_EQ(timed.report, 1u);
    events.push_back(timed.event);
    for (int64_t i = 1;; ++i) {
        if (i % 3 == 0) {
            if (!KestrapodNextTimedEvent(&timed))
                break;
            ASSERT_EQ(timed.report, static_cast<uint32_t>(i + 1)) << i;
            events.push_back(timed.event);
        } else {
            InputEvent event;
            if (!KestrapodNextEvent(&event))
                break;
            events.push_back(event);
        }
    }
    expect_numbered(events, 0, records);
    EXPECT_EQ(sim::queued_total(), 0);
    EXPECT_EQ(sim::lock_misuse(), 0);
}

// A record of thirteen events is left queued once the ring has room for
// fewer: 78 of them fill it to 1,014, and the rest follow as it drains,
// each report's events together.
TEST_F(Load, WholeRecordsOnlyAreTakenInWhenTheyFill)
{
    constexpr int records = 200;
    constexpr USHORT all_buttons = 0x03FF;
    for (int n = 0; n < records; ++n)
        sim::queue_record(sim::mouse_record(handles[n % mice], MOUSE_MOVE_ABSOLUTE, all_buttons | RI_MOUSE_WHEEL,
                                            120, n, -n));
    const HWND window = kestrapod::rawinput::state.capture_window;
    KestrapodTimedEvent timed;
    int taken = 0;
    ASSERT_EQ(KestrapodNextTimedEvent(&timed), 1);
    EXPECT_EQ(sim::queued(window), records - 78);
    do {
        const int record = taken / 13;
        ASSERT_EQ(timed.report, static_cast<uint32_t>(record + 1)) << taken;
        ASSERT_EQ(timed.event.device, record % mice) << taken;
        if (taken % 13 == 0) {
            ASSERT_EQ(timed.event.amount, record) << taken;
        }
        ++taken;
    } while (KestrapodNextTimedEvent(&timed));
    EXPECT_EQ(taken, 13 * records);
    EXPECT_EQ(sim::queued_total(), 0);
}

// Bursts of every size up to what the ring holds, each partly or wholly
// drained before the next: no event is lost and none comes twice.
TEST_F(Load, RecordsInterleavedWithPollsLoseNothingWhileTheRingHoldsThem)
{
    uint32_t seed = 12345;
    auto next_random = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    int64_t delivered = 0, taken = 0;
    for (int round = 0; round < 3000; ++round) {
        const int64_t waiting = delivered - taken;
        const int64_t burst = next_random(static_cast<uint32_t>(capacity - waiting) + 1);
        for (int64_t i = 0; i < burst; ++i)
            sim::deliver_record(numbered(delivered++));
        // Half the rounds drain to the end; the others take only some.
        const int64_t polls = round % 2 ? delivered - taken : next_random(static_cast<uint32_t>(delivered - taken) + 1);
        std::vector<InputEvent> events;
        InputEvent event;
        for (int64_t i = 0; i < polls; ++i) {
            ASSERT_EQ(KestrapodNextEvent(&event), 1) << "round " << round;
            events.push_back(event);
        }
        expect_numbered(events, taken, polls);
        taken += polls;
    }
    EXPECT_GT(taken, 500000);
    expect_numbered(drain(), taken, delivered - taken);
}

TEST_F(Load, The1023rdWaitingEventIsKeptAndThe1024thDropsTheOldest)
{
    for (int64_t n = 0; n < capacity; ++n)
        sim::deliver_record(numbered(n));
    InputEvent first;
    ASSERT_EQ(KestrapodNextEvent(&first), 1);
    expect_numbered({first}, 0, 1);
    sim::deliver_record(numbered(capacity));
    sim::deliver_record(numbered(capacity + 1));
    std::vector<InputEvent> events = drain();
    expect_losses_first(events, {{1, 1}});
    expect_numbered(events, 2, capacity);
}

// The caller's own loop dispatches more than the ring holds, with a notice
// among the first records: the notice stays where it was, the oldest input
// goes, and the loss is told once per mouse where the missing input was
// (after the notice, since input after it went too), dated by the last
// event that went.
TEST_F(Load, TheCallersLoopOverflowingTheRingLeavesItsMarkAtTheGap)
{
    const HWND window = kestrapod::rawinput::state.capture_window;
    for (int64_t n = 0; n < 10; ++n) {
        sim::advance_ticks(1);
        sim::deliver_record(numbered(n));
    }
    const HANDLE late = sim::add_hid_mouse(mice, "Late mouse");
    kestrapod::rawinput::capture_window_proc(window, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL,
                                             reinterpret_cast<LPARAM>(late));
    constexpr int64_t records = 1110;
    for (int64_t n = 10; n < records; ++n) {
        sim::advance_ticks(1);
        sim::deliver_record(numbered(n));
    }
    // 1,110 input events and the notice in 1,023 slots: the first 88 go.
    std::vector<KestrapodTimedEvent> events;
    KestrapodTimedEvent e;
    while (KestrapodNextTimedEvent(&e))
        events.push_back(e);
    ASSERT_EQ(events.size(), 1u + 4 + (records - 88));
    EXPECT_EQ(events[0].event.kind, DeviceAdded);
    EXPECT_EQ(events[0].event.device, mice);
    for (int m = 0; m < mice; ++m) {
        EXPECT_EQ(events[1 + m].event.kind, EventsDropped) << m;
        EXPECT_EQ(events[1 + m].event.device, m) << m;
        EXPECT_EQ(events[1 + m].event.amount, 22) << m;
        EXPECT_EQ(events[1 + m].report, 0u) << m;
        // Record 87 went last; it came at tick 88.
        EXPECT_EQ(events[1 + m].time_us, 88000) << m;
    }
    std::vector<InputEvent> input;
    for (size_t i = 5; i < events.size(); ++i) {
        input.push_back(events[i].event);
        ASSERT_EQ(events[i].report, static_cast<uint32_t>(88 + (i - 5) + 1)) << i;
    }
    expect_numbered(input, 88, records - 88);
}

namespace {

// What a failed start must leave behind: nothing of its own making.
void expect_nothing_left(const char *when)
{
    EXPECT_EQ(sim::live_windows(), 0) << when;
    EXPECT_FALSE(sim::class_registered(kestrapod::rawinput::capture_class_name)) << when;
    EXPECT_FALSE(sim::registration().active) << when;
    EXPECT_FALSE(sim::lock().live) << when;
    EXPECT_EQ(sim::lock().depth, 0) << when;
    EXPECT_EQ(sim::lock_misuse(), 0) << when;
    EXPECT_EQ(sim::open_keys(), 0) << when;
    EXPECT_EQ(kestrapod::rawinput::state.capture_window, nullptr) << when;
    EXPECT_EQ(kestrapod::rawinput::state.capture_class, 0) << when;
}

// A start that succeeds after the failure, works, and stops cleanly.
void expect_clean_start_after(const char *when)
{
    ASSERT_EQ(KestrapodStart(), mice) << when;
    sim::deliver_record(numbered(7));
    expect_numbered(drain(), 7, 1);
    KestrapodStop();
    expect_nothing_left(when);
}

struct FailurePoint {
    std::string name;
    void (*inject)(int which);
    int which;
};

void fail_module(int which) { sim::fail_load(static_cast<sim::Module>(which)); }
void fail_lookup(int which) { sim::remove_export(sim::call_name(static_cast<sim::Call>(which))); }
void fail_call(int which) { sim::fail(static_cast<sim::Call>(which), 0, 1); }

std::vector<FailurePoint> failure_points()
{
    std::vector<FailurePoint> points;
    // hid.dll and its names only fill the device records, which a start
    // without them leaves empty (device_record_test).
    const char *modules[] = {"user32", "advapi32", "kernel32"};
    for (const sim::Module m : {sim::Module::user32, sim::Module::advapi32, sim::Module::kernel32})
        points.push_back({std::string("load_") + modules[static_cast<int>(m)], fail_module, static_cast<int>(m)});
    for (int c = 0; c < sim::required_call_count; ++c)
        points.push_back({std::string("lookup_") + sim::call_name(static_cast<sim::Call>(c)), fail_lookup, c});
    points.push_back({"class_registration", fail_call, static_cast<int>(sim::Call::RegisterClassExA)});
    points.push_back({"window_creation", fail_call, static_cast<int>(sim::Call::CreateWindowExA)});
    points.push_back({"raw_input_registration", fail_call, static_cast<int>(sim::Call::RegisterRawInputDevices)});
    return points;
}

void PrintTo(const FailurePoint &point, std::ostream *out) { *out << point.name; }

class StartFailure : public ::testing::TestWithParam<FailurePoint> {};

}

// Each in a process of its own: binding happens once per process, so only a
// fresh process can fail it.
TEST_P(StartFailure, LeavesNothingBehindAndTheNextStartSucceeds)
{
    sim::reset();
    add_mice();
    GetParam().inject(GetParam().which);
    EXPECT_EQ(KestrapodStart(), 0);
    expect_nothing_left("after the failed start");
    InputEvent untouched{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(KestrapodNextEvent(&untouched), 0);
    EXPECT_EQ(untouched.kind, 1);
    sim::heal();
    expect_clean_start_after("after the start that succeeded");
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, StartFailure, ::testing::ValuesIn(failure_points()),
                         [](const ::testing::TestParamInfo<FailurePoint> &info) { return info.param.name; });

// The set-up's failures one after another in one process, each followed by a
// start that succeeds and a stop: nothing piles up.
TEST(StartFailuresInOneProcess, LeaveNoLockWindowClassOrRegistration)
{
    sim::reset();
    add_mice();
    const sim::Call setup_calls[] = {sim::Call::RegisterClassExA, sim::Call::CreateWindowExA,
                                     sim::Call::RegisterRawInputDevices};
    for (int round = 0; round < 3; ++round)
        for (const sim::Call call : setup_calls) {
            sim::fail(call, 0, 1);
            EXPECT_EQ(KestrapodStart(), 0) << sim::call_name(call);
            expect_nothing_left(sim::call_name(call));
            expect_clean_start_after(sim::call_name(call));
        }
    EXPECT_EQ(sim::lock().initialised, sim::lock().deleted);
    EXPECT_EQ(sim::registration().active, false);
}
