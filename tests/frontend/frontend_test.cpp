// Choosing a back end from the slot table, also by KESTRAPOD_BACKEND, and
// forwarding to it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "backend.h"

using kestrapod::Backend;
using kestrapod::EventStamp;
using kestrapod::backend_slot_count;

namespace {

// A scripted back end per slot: start returns `found`; every call is counted.
struct Script {
    int32_t found;
    int starts, stops, labels, polls, waits, records;
    int32_t last_timeout;
    void *last_record;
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
// Writes only some fields, as a notice does: the rest must stay as the
// caller's record held them.
template <int slot> int32_t fake_next(InputEvent &event, EventStamp *stamp)
{
    ++script[slot].polls;
    event.kind = RelativeMotion;
    event.device = slot;
    if (stamp)
        *stamp = {1000 + slot, 20 + slot, 0};
    return 1;
}
template <int slot> int32_t fake_wait(InputEvent &event, EventStamp *stamp, int32_t timeout_ms)
{
    ++script[slot].waits;
    script[slot].last_timeout = timeout_ms;
    event.kind = WheelStep;
    event.device = slot;
    if (stamp)
        *stamp = {0, 0, -120};
    return 1;
}
template <int slot> int32_t fake_info(uint32_t index, KestrapodDeviceInfo &info)
{
    if (index != 0)
        return 0;
    info.vendor_id = static_cast<uint16_t>(0x100 + slot);
    return 1;
}
template <int slot> int32_t fake_handle(void *raw_input)
{
    ++script[slot].records;
    script[slot].last_record = raw_input;
    return 1;
}
// The last slot's back end has no raw input.
constexpr int without_raw_input = backend_slot_count - 1;
template <int slot>
constexpr Backend fake{fake_start<slot>, fake_stop<slot>, fake_label<slot>, fake_next<slot>, fake_wait<slot>,
                       slot == without_raw_input ? nullptr : fake_handle<slot>, fake_info<slot>};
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
    EXPECT_EQ(KestrapodHandleRawInput(&event), 0);
    KestrapodTimedEvent timed = {untouched(), 17, 18, 19};
    EXPECT_EQ(KestrapodNextTimedEvent(&timed), 0);
    EXPECT_EQ(KestrapodWaitTimedEvent(&timed, 0), 0);
    EXPECT_TRUE(same(timed.event, untouched()));
    EXPECT_EQ(timed.time_us, 17);
    KestrapodDeviceInfo info = {sizeof info, 7, 7, {}, {}, {}};
    EXPECT_EQ(KestrapodGetDeviceInfo(0, &info), 0);
    EXPECT_EQ(info.vendor_id, 7);
}

}

const Backend *const *const kestrapod::backend_slots[backend_slot_count] = {
    &slot_variables[0], &slot_variables[1], &slot_variables[2], &slot_variables[3]};
// As the Linux build names them: X11 first, raw input where it runs, the
// input devices, then X11 on Xwayland with its one merged mouse.
const char *const kestrapod::backend_slot_names[backend_slot_count] = {"x11", "rawinput", "evdev", "x11"};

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

namespace {

// Null unsets it. MinGW's C runtime has no setenv; an empty value there
// removes the variable, which the front end takes as unset too.
void choose_backend(const char *name)
{
#ifdef _WIN32
    _putenv_s("KESTRAPOD_BACKEND", name ? name : "");
#else
    if (name)
        setenv("KESTRAPOD_BACKEND", name, 1);
    else
        unsetenv("KESTRAPOD_BACKEND");
#endif
}

// Empties every slot and forgets what was counted, so that cases that end
// idle can share a process.
void clear_slots()
{
    for (int slot = 0; slot < backend_slot_count; ++slot) {
        slot_variables[slot] = nullptr;
        script[slot] = Script{};
    }
    start_count = 0;
}

struct SessionCase {
    const char *what;
    std::initializer_list<std::pair<int, int32_t>> slots; // what each back end finds there
    int32_t result;
    int answering; // the slot that answers, or -1
    std::vector<int> tried;
};

void expect_session(const SessionCase &c)
{
    SCOPED_TRACE(c.what);
    clear_slots();
    fill(c.slots);
    EXPECT_EQ(KestrapodStart(), c.result);
    EXPECT_EQ(std::vector<int>(start_order, start_order + start_count), c.tried);
    InputEvent event = untouched();
    if (c.answering < 0) {
        expect_idle();
        return;
    }
    EXPECT_EQ(KestrapodNextEvent(&event), 1);
    EXPECT_EQ(event.device, c.answering);
    KestrapodStop();
}

}

// Each kind of Linux session, as its back ends see it: X11 refuses
// Xwayland, and the X11 of Xwayland gives its one merged mouse.
TEST(FrontEnd, TheBackEndThatAnswersFitsTheSession)
{
    choose_backend(nullptr);
    const SessionCase cases[] = {
        {"an X server that is not Xwayland: X11, even with readable devices", {{0, 2}, {2, 3}, {3, 1}}, 2, 0, {0}},
        {"Xwayland with readable devices: the devices", {{0, 0}, {2, 3}, {3, 1}}, 3, 2, {0, 2}},
        {"Xwayland with no readable device: its merged mouse", {{0, 0}, {2, 0}, {3, 1}}, 1, 3, {0, 2, 3}},
        {"no display, readable devices: the devices", {{0, 0}, {2, 2}, {3, 0}}, 2, 2, {0, 2}},
        {"no display, no readable device: no mouse", {{0, 0}, {2, 0}, {3, 0}}, 0, -1, {0, 2, 3}},
    };
    for (const SessionCase &c : cases)
        expect_session(c);
}

TEST(FrontEnd, TheVariableChoosesTheBackEndsOfItsNameAlone)
{
    const struct {
        const char *chosen;
        SessionCase session;
    } cases[] = {
        {"x11", {"x11: both X11 slots in order", {{0, 0}, {1, 4}, {2, 3}, {3, 1}}, 1, 3, {0, 3}}},
        {"x11", {"x11 on a plain X server", {{0, 2}, {2, 3}, {3, 1}}, 2, 0, {0}}},
        {"evdev", {"evdev: the devices even on an X server", {{0, 2}, {1, 4}, {2, 3}}, 3, 2, {2}}},
        {"evdev", {"evdev with no readable device", {{0, 2}, {2, 0}, {3, 1}}, 0, -1, {2}}},
        {"rawinput", {"rawinput", {{0, 2}, {1, 4}}, 4, 1, {1}}},
        {"rawinput", {"rawinput where this build has none", {{0, 2}, {2, 3}}, 0, -1, {}}},
        {"wayland", {"a name of no back end: nothing is tried", {{0, 1}, {1, 2}, {2, 3}, {3, 1}}, 0, -1, {}}},
        {"Evdev", {"names are compared exactly", {{2, 3}}, 0, -1, {}}},
        {"", {"empty: the usual order", {{0, 0}, {2, 3}}, 3, 2, {0, 2}}},
    };
    for (const auto &c : cases) {
        choose_backend(c.chosen);
        expect_session(c.session);
    }
    choose_backend(nullptr);
}

TEST(FrontEnd, RawInputIsForwardedToTheActiveBackEndAndIsNoneWithoutIt)
{
    fill({{1, 0}, {2, 1}, {without_raw_input, 1}});
    int record = 0;
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(KestrapodHandleRawInput(&record), 1);
    EXPECT_EQ(script[2].records, 1);
    EXPECT_EQ(script[2].last_record, &record);
    EXPECT_EQ(script[1].records, 0);
    KestrapodStop();
    EXPECT_EQ(KestrapodHandleRawInput(&record), 0);
    EXPECT_EQ(script[2].records, 1);

    slot_variables[2] = nullptr;
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(KestrapodHandleRawInput(&record), 0);
}

// The plain and the timed calls reach the same poll and wait of the active
// back end; the plain ones keep every field it did not write.
TEST(FrontEnd, PlainAndTimedCallsTakeFromTheSameBackEnd)
{
    fill({{1, 0}, {2, 1}});
    ASSERT_EQ(KestrapodStart(), 1);
    InputEvent plain = untouched();
    EXPECT_EQ(KestrapodNextEvent(&plain), 1);
    EXPECT_TRUE(same(plain, InputEvent{RelativeMotion, 2, 13, 14, 15, 16}));
    KestrapodTimedEvent timed = {untouched(), 0, 0, 0};
    EXPECT_EQ(KestrapodNextTimedEvent(&timed), 1);
    EXPECT_TRUE(same(timed.event, InputEvent{RelativeMotion, 2, 13, 14, 15, 16}));
    EXPECT_EQ(timed.time_us, 1002);
    EXPECT_EQ(timed.report, 22u);
    EXPECT_EQ(KestrapodWaitTimedEvent(&timed, 40), 1);
    EXPECT_EQ(timed.event.kind, WheelStep);
    EXPECT_EQ(timed.wheel_delta, -120);
    EXPECT_EQ(script[2].last_timeout, 40);
    EXPECT_EQ(script[2].polls, 2);
    EXPECT_EQ(script[2].waits, 1);
    KestrapodStop();
}

TEST(FrontEnd, DeviceInfoIsTheActiveBackEndsAndNoneForANullRecord)
{
    fill({{1, 0}, {2, 1}});
    ASSERT_EQ(KestrapodStart(), 1);
    KestrapodDeviceInfo info = {sizeof info, 0, 0, {}, {}, {}};
    EXPECT_EQ(KestrapodGetDeviceInfo(0, &info), 1);
    EXPECT_EQ(info.vendor_id, 0x102);
    EXPECT_EQ(KestrapodGetDeviceInfo(1, &info), 0);
    EXPECT_EQ(KestrapodGetDeviceInfo(0, nullptr), 0);
    KestrapodStop();
}
