// The library on the guest kernel's own evdev nodes, through the public
// header: uinput mice read apart, one unplugged, one arriving, one coming
// back, an overflow made real by not reading while a mouse floods, the
// timed read on the guest's monotonic clock, a mouse's device record; and
// the figures beside a bare reader of the same nodes, and four mice at
// 1,000 and 8,000 reports a second read by a caller that drains 60 times a
// second. Run by guest.py, as root, on a kernel of its own, without X.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bare_reader.h"
#include "kestrapod.h"
#include "library_reader.h"
#include "recorded_event.h"
#include "timed_event.h"
#include "uinput_mouse.h"

namespace {

using library_reader::index_of;
using recorded::Event;
using timed_event::monotonic_us;

constexpr int32_t rel = RelativeMotion, button = ButtonChange, wheel = WheelStep, lost = DeviceLost,
                  added = DeviceAdded, dropped = EventsDropped;

class GuestLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("KESTRAPOD_BACKEND");
        unsetenv("KESTRAPOD_INPUT_DIR");
    }
    void TearDown() override { KestrapodStop(); }
};

// Every event of mouse `index` that comes within `ms` of the last one, each
// into a zeroed record (a notice writes only some fields).
std::vector<Event> events_of(int32_t index, int ms = 200)
{
    std::vector<Event> events;
    InputEvent e = {};
    while ((e = InputEvent{}, KestrapodWaitEvent(&e, ms)))
        if (e.device == index)
            events.push_back(recorded::of(e));
    return events;
}

// The first event of mouse `index` within `ms`; kind -1 when none came.
Event next_of(int32_t index, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    InputEvent e = {};
    while (std::chrono::steady_clock::now() < deadline)
        if (KestrapodWaitEvent(&e, 50) && e.device == index)
            return recorded::of(e);
    return {-1, -1, -1, -1};
}

TEST_F(GuestLibrary, TwoMiceAreReadApart)
{
    UinputMouse left("Kestrapod guest mouse left", 0x1234, 0x0101), right("Kestrapod guest mouse right", 0x1234, 0x0102);
    ASSERT_TRUE(left.ok());
    ASSERT_TRUE(right.ok());
    ASSERT_GE(KestrapodStart(), 2);
    const int32_t l = index_of("Kestrapod guest mouse left"), r = index_of("Kestrapod guest mouse right");
    ASSERT_GE(l, 0);
    ASSERT_GE(r, 0);
    // Made one after the other, they have nodes in that order.
    EXPECT_LT(l, r);

    ASSERT_TRUE(left.move(5, -3));
    ASSERT_TRUE(right.button(BTN_LEFT, true));
    ASSERT_TRUE(left.move(0, 4));
    ASSERT_TRUE(right.button(BTN_LEFT, false));
    ASSERT_TRUE(right.wheel(-1));
    std::vector<Event> from_left, from_right;
    InputEvent e = {};
    while (KestrapodWaitEvent(&e, 200))
        (e.device == l ? from_left : from_right).push_back(recorded::of(e));
    EXPECT_EQ(from_left, (std::vector<Event>{{rel, l, 0, 5}, {rel, l, 1, -3}, {rel, l, 1, 4}}));
    EXPECT_EQ(from_right, (std::vector<Event>{{button, r, 0, 1}, {button, r, 0, 0}, {wheel, r, 0, -1}}));
}

TEST_F(GuestLibrary, AnUnpluggedMouseIsLostOnce)
{
    UinputMouse staying("Kestrapod guest mouse staying", 0x1234, 0x0103);
    auto going = std::make_unique<UinputMouse>("Kestrapod guest mouse going", 0x1234, 0x0104);
    ASSERT_TRUE(staying.ok());
    ASSERT_TRUE(going->ok());
    ASSERT_GE(KestrapodStart(), 2);
    const int32_t index = index_of("Kestrapod guest mouse going");
    ASSERT_GE(index, 0);
    going.reset();
    EXPECT_EQ(next_of(index, 2000), (Event{lost, index, 0, 0}));
    EXPECT_EQ(events_of(index), std::vector<Event>{});
    ASSERT_TRUE(staying.move(1, 1));
    EXPECT_EQ(events_of(index_of("Kestrapod guest mouse staying")).size(), 2u);
}

// Made while the library runs, a mouse arrives through /dev/input's watch;
// unplugged and made again alike, it comes back at its index.
TEST_F(GuestLibrary, AMouseArrivesAndComesBackAtItsIndex)
{
    UinputMouse first("Kestrapod guest mouse first", 0x1234, 0x0105);
    ASSERT_TRUE(first.ok());
    const int32_t found = KestrapodStart();
    ASSERT_GE(found, 1);
    auto late = std::make_unique<UinputMouse>("Kestrapod guest mouse late", 0x1234, 0x0106);
    ASSERT_TRUE(late->ok());
    EXPECT_EQ(next_of(found, 2000), (Event{added, found, 0, 0}));
    EXPECT_STREQ(KestrapodDeviceLabel(uint32_t(found)), "Kestrapod guest mouse late");
    ASSERT_TRUE(late->move(7, 0));
    EXPECT_EQ(next_of(found, 2000), (Event{rel, found, 0, 7}));

    late.reset();
    EXPECT_EQ(next_of(found, 2000), (Event{lost, found, 0, 0}));
    late = std::make_unique<UinputMouse>("Kestrapod guest mouse late", 0x1234, 0x0106);
    ASSERT_TRUE(late->ok());
    EXPECT_EQ(next_of(found, 2000), (Event{added, found, 0, 0}));
    EXPECT_EQ(KestrapodDeviceLabel(uint32_t(found) + 1), nullptr);
}

// The reader does not read while the mouse floods: the kernel's queue
// overflows (SYN_DROPPED), motion is lost, the loss is told first, with no
// count, and the release made meanwhile is still reported after it, once.
TEST_F(GuestLibrary, AFloodUnreadLosesMotionButNoRelease)
{
    UinputMouse mouse("Kestrapod guest mouse flooding", 0x1234, 0x0107);
    ASSERT_TRUE(mouse.ok());
    ASSERT_GE(KestrapodStart(), 1);
    const int32_t index = index_of("Kestrapod guest mouse flooding");
    ASSERT_TRUE(mouse.button(BTN_LEFT, true));
    EXPECT_EQ(events_of(index), (std::vector<Event>{{button, index, 0, 1}}));
    const int packets = 400;
    for (int i = 0; i < packets; ++i)
        ASSERT_TRUE(mouse.move(1, 0));
    ASSERT_TRUE(mouse.button(BTN_LEFT, false));
    for (int i = 0; i < packets; ++i)
        ASSERT_TRUE(mouse.move(1, 0));
    int moved = 0, releases = 0, losses = 0;
    const std::vector<Event> events = events_of(index);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (Event{dropped, index, 0, 0}));
    for (const Event &e : events) {
        moved += e.kind == rel ? e.amount : 0;
        releases += e == Event{button, index, 0, 0};
        losses += e.kind == dropped;
        EXPECT_FALSE(e == (Event{button, index, 0, 1})) << "a press the caller knew of, again";
    }
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 2 * packets);
    std::printf("guest kernel: a flood of %d packets unread gave %d of their motion, and the release\n",
                2 * packets, moved);
}

// The kernel stamps each report when it is written, on the guest's
// monotonic clock (the library asks for it); read late, reports written
// 20 ms apart come out 20 ms apart, each its own report, and a notch of a
// wheel without high resolution turns 120.
TEST_F(GuestLibrary, TimedReadsAreOnTheGuestsMonotonicClock)
{
    UinputMouse mouse("Kestrapod guest mouse timed", 0x1234, 0x0108);
    ASSERT_TRUE(mouse.ok());
    ASSERT_GE(KestrapodStart(), 1);
    const int32_t index = index_of("Kestrapod guest mouse timed");
    ASSERT_GE(index, 0);
    int64_t written[3][2];
    for (int i = 0; i < 3; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        written[i][0] = monotonic_us();
        ASSERT_TRUE(i < 2 ? mouse.move(i + 1, 0) : mouse.wheel(-1));
        written[i][1] = monotonic_us();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<timed_event::Timed> events;
    KestrapodTimedEvent e = {};
    while ((e = KestrapodTimedEvent{}, KestrapodWaitTimedEvent(&e, 200)))
        if (e.event.device == index)
            events.push_back(timed_event::of(e));
    ASSERT_EQ(events.size(), 3u);
    const Event expected[] = {{rel, index, 0, 1}, {rel, index, 0, 2}, {wheel, index, 0, -1}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(events[i]);
        EXPECT_EQ(events[i].event, expected[i]);
        EXPECT_GE(events[i].time_us, written[i][0]);
        EXPECT_LE(events[i].time_us, written[i][1]);
        if (i) {
            EXPECT_EQ(events[i].report, events[i - 1].report + 1);
            EXPECT_GE(events[i].time_us - events[i - 1].time_us, 20000);
        }
    }
    EXPECT_EQ(events[2].wheel_delta, -120);
}

// What uinput was told of the mouse comes back in its record: the ids and
// name of UI_DEV_SETUP, the port of UI_SET_PHYS, and no serial.
TEST_F(GuestLibrary, AMousesRecordIsWhatUinputWasTold)
{
    UinputMouse mouse("Kestrapod guest mouse described", 0x1234, 0x0109, "kestrapod-guest/port-3");
    ASSERT_TRUE(mouse.ok());
    ASSERT_GE(KestrapodStart(), 1);
    const int32_t index = index_of("Kestrapod guest mouse described");
    ASSERT_GE(index, 0);
    KestrapodDeviceInfo info;
    std::memset(&info, 0x5a, sizeof info);
    info.size = sizeof info;
    ASSERT_EQ(KestrapodGetDeviceInfo(uint32_t(index), &info), 1);
    EXPECT_EQ(info.vendor_id, 0x1234);
    EXPECT_EQ(info.product_id, 0x0109);
    EXPECT_STREQ(info.product, "Kestrapod guest mouse described");
    EXPECT_STREQ(info.serial, "");
    EXPECT_STREQ(info.location, "kestrapod-guest/port-3");
}

// As the bare reader's own test: the kernel's queue holds 127 records, so
// each burst comes from a writer thread kept at most 100 records ahead of
// the reader it is measured for. Both readers read the same nodes, in turn;
// what the other's queue held meanwhile is taken out before its turn.
TEST_F(GuestLibrary, SpeedBesideABareReader)
{
    UinputMouse first("Kestrapod guest mouse rate 0", 0x1234, 0x0110), second("Kestrapod guest mouse rate 1", 0x1234, 0x0111);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    UinputMouse *mice[2] = {&first, &second};
    ASSERT_GE(KestrapodStart(), 2);
    const int32_t indexes[2] = {index_of("Kestrapod guest mouse rate 0"), index_of("Kestrapod guest mouse rate 1")};
    int fds[2];
    for (int side = 0; side < 2; ++side) {
        fds[side] = open(mice[side]->node().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fds[side], 0);
    }

    const int packets_per_node = 25000, chunk = 25, rounds = 3;
    std::vector<library_reader::Burst> library, bare;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool bare_turn = round % 2 == 0;
        const int first_value[2] = {1 + round * 2 * packets_per_node, 1 + (round * 2 + 1) * packets_per_node};
        if (bare_turn)
            for (int fd : fds)
                bare_reader::read_waiting(fd);
        else
            recorded::drain();
        std::atomic<size_t> taken[2] = {{0}, {0}};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (int start = 0; start < packets_per_node && !stop; start += chunk)
                for (int side = 0; side < 2; ++side) {
                    while (taken[side] + 2 * chunk < 2 * size_t(start) && !stop)
                        std::this_thread::yield();
                    std::vector<input_event> records;
                    for (int value = start; value < start + chunk; ++value) {
                        records.push_back(UinputMouse::record(EV_REL, REL_X, first_value[side] + value));
                        records.push_back(UinputMouse::record(EV_SYN, SYN_REPORT, 0));
                    }
                    mice[side]->write_records(records);
                }
        });
        const auto progress = [&](int side, size_t records) { taken[side] += records; };
        if (bare_turn)
            bare.push_back(bare_reader::read_burst(fds, packets_per_node, first_value, progress));
        else
            library.push_back(library_reader::read_burst(indexes, packets_per_node, first_value, progress));
        stop = true;
        writer.join();
        ASSERT_FALSE(HasFailure());
    }

    std::vector<double> library_latency, bare_latency, stamps;
    int next_value = 1;
    const auto write = [&](int side, int value) { mice[side]->move(next_value + value - 1, 0); };
    for (int block = 0; block < 4; ++block) {
        if (block % 2) {
            recorded::drain();
            library_reader::measure_latency(indexes, 100, [&](int side, int value) { write(side, value); },
                                            library_latency);
        } else {
            for (int fd : fds)
                bare_reader::read_waiting(fd);
            bare_reader::measure_latency(fds, 100, [&](int side, int value) { write(side, value); }, bare_latency,
                                         stamps);
        }
        ASSERT_FALSE(HasFailure());
    }
    library_reader::print_side_by_side("guest kernel", library, bare, library_latency, bare_latency);
    for (int fd : fds)
        close(fd);
}

// Four mice each at a rate, reports of x motion 1 (REL_X and SYN_REPORT),
// for two seconds; the caller drains the library 60 times a second. What
// the caller got against what was sent, per rate.
struct RateRun {
    int rate;
    long sent = 0, received = 0;
    int drains = 0;
    double seconds = 0;
};

RateRun run_at(UinputMouse *(&mice)[4], const int32_t (&indexes)[4], int rate)
{
    RateRun run;
    run.rate = rate;
    recorded::drain();
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        const auto period = std::chrono::nanoseconds(1000000000 / rate);
        auto due = start;
        while (!stop) {
            for (UinputMouse *mouse : mice) {
                if (!mouse->write_records({UinputMouse::record(EV_REL, REL_X, 1), UinputMouse::record(EV_SYN, SYN_REPORT, 0)}))
                    return;
            }
            ++sent;
            due += period;
            // Behind its time (the guest's processor is emulated) it writes on at once.
            std::this_thread::sleep_until(due);
        }
    });
    const auto frame = std::chrono::microseconds(16667);
    auto next_frame = start + frame;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        InputEvent e;
        while (KestrapodNextEvent(&e))
            for (int32_t index : indexes)
                if (e.device == index && e.kind == RelativeMotion)
                    run.received += e.amount;
        ++run.drains;
        std::this_thread::sleep_until(next_frame);
        next_frame += frame;
    }
    stop = true;
    writer.join();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    InputEvent e;
    while (KestrapodNextEvent(&e))
        for (int32_t index : indexes)
            if (e.device == index && e.kind == RelativeMotion)
                run.received += e.amount;
    run.sent = 4 * sent;
    return run;
}

TEST_F(GuestLibrary, FourMiceAtHighRatesDrainedSixtyTimesASecond)
{
    std::vector<std::unique_ptr<UinputMouse>> made;
    UinputMouse *mice[4];
    for (int i = 0; i < 4; ++i) {
        made.push_back(std::make_unique<UinputMouse>("Kestrapod guest mouse fast " + std::to_string(i), 0x1234,
                                                     uint16_t(0x0120 + i)));
        ASSERT_TRUE(made.back()->ok());
        mice[i] = made.back().get();
    }
    ASSERT_GE(KestrapodStart(), 4);
    int32_t indexes[4];
    for (int i = 0; i < 4; ++i) {
        indexes[i] = index_of("Kestrapod guest mouse fast " + std::to_string(i));
        ASSERT_GE(indexes[i], 0);
    }
    for (int rate : {1000, 8000}) {
        const RateRun run = run_at(mice, indexes, rate);
        std::printf("guest kernel, 4 mice at %d reports/s each (%.0f reached), drained 60 times a second "
                    "(%.1f reached): %ld of %ld motion received (%.3f)\n",
                    run.rate, double(run.sent) / 4 / run.seconds, run.drains / run.seconds, run.received, run.sent,
                    double(run.received) / double(run.sent));
        // At 1,000 a second a mouse's 33 records a frame fit the kernel's
        // queue of 127 many times over: nothing may be lost.
        if (rate == 1000) {
            EXPECT_EQ(run.received, run.sent);
        }
        EXPECT_LE(run.received, run.sent);
    }
}

}
