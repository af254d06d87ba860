// Choosing a back end from the slot table, and forwarding to it.
#include <gtest/gtest.h>

#include "backend.h"

using kestrapod::Backend;
using kestrapod::backend_slot_count;

namespace {

// A scripted back end per slot: start returns `found`; every call is counted.
struct Script {
    int32_t found;
    int starts, stops, labels, polls, waits;
    int32_t last_timeout;
};
Script script[backend_slot_count];
int start_order[16];
int start_count;

template <int slot> int32_t fake_start()
{
    start_order[start_count++] = slot;
    ++script[slot].starts;
    return script[slot].found;
}
template <int slot> void fake_stop() { ++script[slot].stops; }
template <int slot> const char *fake_label(uint32_t index)
{
    ++script[slot].labels;
    return index == 0 ? "fake mouse" : nullptr;
}
template <int slot> int32_t fake_next(InputEvent &event)
{
    ++script[slot].polls;
    event.kind = RelativeMotion;
    event.device = slot;
    return 1;
}
template <int slot> int32_t fake_wait(InputEvent &event, int32_t timeout_ms)
{
    ++script[slot].waits;
    script[slot].last_timeout = timeout_ms;
    event.kind = WheelStep;
    event.device = slot;
    return 1;
}
template <int slot>
constexpr Backend fake{fake_start<slot>, fake_stop<slot>, fake_label<slot>, fake_next<slot>, fake_wait<slot>};
const Backend *const fakes[backend_slot_count] = {&fake<0>, &fake<1>, &fake<2>, &fake<3>};

// Each test fills the slots before its first start; every test has a process of its own.
const Backend *slot_variables[backend_slot_count];

void fill(std::initializer_list<std::pair<int, int32_t>> slots)
{
    for (auto [slot, found] : slots) {
        slot_variables[slot] = fakes[slot];
        script[slot].found = found;
    }
}

InputEvent untouched() { return InputEvent{11, 12, 13, 14, 15, 16}; }

bool same(const InputEvent &a, const InputEvent &b)
{
    return a.kind == b.kind && a.device == b.device && a.control == b.control && a.amount == b.amount &&
           a.reserved_a == b.reserved_a && a.reserved_b == b.reserved_b;
}

void expect_idle()
{
    InputEvent event = untouched();
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    EXPECT_EQ(KestrapodWaitEvent(&event, -1), 0);
    EXPECT_TRUE(same(event, untouched()));
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
    EXPECT_EQ(KestrapodDeviceLabel(static_cast<uint32_t>(-1)), nullptr);
}

}

const Backend *const *const kestrapod::backend_slots[backend_slot_count] = {
    &slot_variables[0], &slot_variables[1], &slot_variables[2], &slot_variables[3]};

TEST(FrontEnd, AllSlotsEmptyRefusesAndStaysIdle)
{
    EXPECT_EQ(KestrapodStart(), -1);
    expect_idle();
}

TEST(FrontEnd, FirstBackEndWithMiceWinsAndLaterSlotsAreNotTried)
{
    fill({{0, 0}, {1, 3}, {2, 5}});
    EXPECT_EQ(KestrapodStart(), 3);
    EXPECT_EQ(start_count, 2);
    EXPECT_EQ(script[2].starts, 0);

    InputEvent event = untouched();
    EXPECT_EQ(KestrapodNextEvent(&event), 1);
    EXPECT_EQ(event.device, 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "fake mouse");
    EXPECT_EQ(script[1].labels, 1);
}

TEST(FrontEnd, WithoutMiceTheResultIsTheLargestButNeverBelowMinusOne)
{
    struct Case {
        std::initializer_list<std::pair<int, int32_t>> slots;
        int32_t result;
    };
    // Each case leaves the library idle, so the cases can share one process.
    const Case cases[] = {
        {{{0, -5}, {3, -7}}, -1},
        {{{1, -1}, {2, 0}}, 0},
        {{{0, 0}, {1, -3}, {2, 0}, {3, -2}}, 0},
    };
    for (const Case &c : cases) {
        for (auto &v : slot_variables)
            v = nullptr;
        fill(c.slots);
        EXPECT_EQ(KestrapodStart(), c.result);
        expect_idle();
    }
    for (const Script &s : script)
        EXPECT_EQ(s.stops, 0) << "a back end that found no mouse is never stopped";
}

TEST(FrontEnd, SecondStartWhileActiveRefusesAndChangesNothing)
{
    fill({{1, 2}});
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(KestrapodStart(), -1);
    EXPECT_EQ(script[1].starts, 1);
    EXPECT_EQ(script[1].stops, 0);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "fake mouse");
}

TEST(FrontEnd, StopForwardsOnceAndLeavesTheLibraryIdle)
{
    fill({{2, 1}});
    KestrapodStop();
    EXPECT_EQ(script[2].stops, 0) << "stop while idle does nothing";
    ASSERT_EQ(KestrapodStart(), 1);
    KestrapodStop();
    KestrapodStop();
    EXPECT_EQ(script[2].stops, 1);
    expect_idle();
    EXPECT_EQ(script[2].polls, 0);
}

TEST(FrontEnd, StartAfterStopTriesTheSlotsAgainFromTheFirst)
{
    fill({{0, 0}, {3, 1}});
    ASSERT_EQ(KestrapodStart(), 1);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 1);
    const int expected[] = {0, 3, 0, 3};
    ASSERT_EQ(start_count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(start_order[i], expected[i]);
}

TEST(FrontEnd, WaitForwardsTheEventAndTheTimeoutToTheActiveBackEnd)
{
    fill({{1, 0}, {2, 3}});
    ASSERT_EQ(KestrapodStart(), 3);
    InputEvent event = untouched();
    EXPECT_EQ(KestrapodWaitEvent(&event, 250), 1);
    EXPECT_EQ(event.kind, WheelStep);
    EXPECT_EQ(event.device, 2);
    EXPECT_EQ(script[2].last_timeout, 250);
    EXPECT_EQ(KestrapodWaitEvent(&event, -1), 1);
    EXPECT_EQ(script[2].last_timeout, -1);
    EXPECT_EQ(script[2].waits, 2);
    EXPECT_EQ(script[1].waits, 0);
    EXPECT_EQ(script[2].polls, 0);
}
