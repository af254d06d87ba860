// Handing out events, the message pump behind an empty ring, and the unplug
// probe that looks at one mouse per empty poll.
#include <gtest/gtest.h>

#include <vector>

#include "common/device_table.h"
#include "machine.h"
#include "rawinput/backend.h"
#include "rawinput/capture_window.h"
#include "rawinput/polling.h"
#include "rawinput/state.h"

using namespace lifecycle;
using kestrapod::rawinput::state;
using sim::Call;

namespace {

// No mouse exists and nothing is started until a test calls start(), so each test picks its own
// number of mice and may queue or unplug after that.
class Polling : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override
    {
        // Checked after every test, whatever its subject: the ring lock was used correctly, and
        // each enter was paired with a leave.
        EXPECT_EQ(sim::lock_misuse(), 0);
        EXPECT_EQ(sim::lock().enters, sim::lock().leaves);
    }

    // Starts with `count` mice; their handles are in `mice`.
    void start(int count)
    {
        // The handles go in before the start, so mice[i] belongs to the device with index i as
        // long as nothing was unplugged earlier.
        add_mice(count, mice);
        ASSERT_EQ(KestrapodStart(), count);
    }

    // The index of the mouse the latest probe asked about, or -1.
    int probed() const
    {
        // The probe is told apart by its handle alone. Entries of `mice` past the started count
        // stay null, so without the null check a missing query would match the first unused entry
        // instead of giving -1.
        const HANDLE asked = sim::last_device_info_query();
        for (int i = 0; i < max_mice; ++i)
            if (asked && mice[i] == asked)
                return i;
        return -1;
    }

    HANDLE mice[max_mice] = {};
};

// Compares the four fields that carry meaning here; the two reserved ones are left out and need
// same_event.
void expect_event(const InputEvent &event, int32_t kind, int32_t device, int32_t control, int32_t amount)
{
    EXPECT_EQ(event.kind, kind);
    EXPECT_EQ(event.device, device);
    EXPECT_EQ(event.control, control);
    EXPECT_EQ(event.amount, amount);
}

TEST_F(Polling, WaitingEventsComeOutOldestFirstWithoutPumpingOrProbing)
{
    // The two delivered records put three events in the ring: 5 across, 3 down, then the middle
    // button. The third record is only queued, so it would show up if a call pumped too early.
    start(3);
    sim::deliver_record(sim::mouse_record(mice[1], 0, 0, 0, 5, 3));
    sim::deliver_record(sim::mouse_record(mice[2], 0, RI_MOUSE_MIDDLE_BUTTON_DOWN, 0, 0, 0));
    sim::queue_record(sim::mouse_record(mice[0], 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 0, 0));
    const uint32_t cursor = state.probe_cursor;
    // Taken after the start and the deliveries, so the counts below cover the three polls and
    // nothing else.
    const int from = sim::call_log_length();

    InputEvent event = caller_record();
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    expect_event(event, RelativeMotion, 1, 0, 5);
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    expect_event(event, RelativeMotion, 1, 1, 3);
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    expect_event(event, ButtonChange, 2, 2, 1);

    const int to = sim::call_log_length();
    EXPECT_EQ(sim::count_in_log(Call::PeekMessageA, from, to), 0);
    EXPECT_EQ(sim::count_in_log(Call::GetRawInputDeviceInfoA, from, to), 0);
    // The left press is still with the system, since a waiting event is handed out before the
    // queue is looked at.
    EXPECT_EQ(sim::queued(state.capture_window), 1);
    EXPECT_EQ(state.probe_cursor, cursor);
}

TEST_F(Polling, AQueuedRecordIsPumpedOnceAndItsEventsFollowWithoutPumping)
{
    start(2);
    // The wheel field is unsigned, so -120 travels as 65416 and has to be read back as signed; one
    // notch of 120 then becomes the step of -1 expected last.
    sim::queue_record(sim::mouse_record(mice[1], 0, RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_WHEEL,
                                        static_cast<USHORT>(-120), -4, 7));
    struct Expected {
        int32_t kind, control, amount;
    };
    // Order within one record: horizontal motion, vertical motion, buttons, wheel. The device is
    // not listed because all four come from mouse 1.
    const Expected expected[] = {
        {RelativeMotion, 0, -4}, {RelativeMotion, 1, 7}, {ButtonChange, 0, 1}, {WheelStep, 0, -1}};

    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        const int from = sim::call_log_length();
        InputEvent event = caller_record();
        ASSERT_EQ(KestrapodNextEvent(&event), 1) << "event " << i;
        expect_event(event, expected[i].kind, 1, expected[i].control, expected[i].amount);
        const int to = sim::call_log_length();
        // The first call peeks twice, once to get the record and once to find the queue empty; the
        // other three events come straight from the ring.
        EXPECT_EQ(sim::count_in_log(Call::PeekMessageA, from, to), i == 0 ? 2 : 0) << "event " << i;
        EXPECT_EQ(sim::count_in_log(Call::DispatchMessageA, from, to), i == 0 ? 1 : 0) << "event " << i;
        EXPECT_EQ(sim::count_in_log(Call::GetRawInputDeviceInfoA, from, to), 0) << "event " << i;
    }

    // Drained: the next call pumps again, finds nothing and probes one mouse.
    const int from = sim::call_log_length();
    InputEvent event = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    // A call that returns 0 must leave the caller's record as it was.
    EXPECT_TRUE(same_event(event, caller_record()));
    const int to = sim::call_log_length();
    EXPECT_EQ(sim::count_in_log(Call::PeekMessageA, from, to), 1);
    EXPECT_EQ(sim::count_in_log(Call::GetRawInputDeviceInfoA, from, to), 1);
}

// From program start: every test runs in a process of its own.
TEST_F(Polling, EachEmptyPollProbesTheNextMouseInTurn)
{
    struct Case {
        int mice;
        std::vector<int> order;
    };
    // The cursor moves on before it is used, so from 0 three mice are probed as 1, 2, 0, while a
    // single mouse wraps to itself each time. The cases grow, so each start overwrites every
    // handle of the case before and probed() can't match a stale one.
    const Case cases[] = {{1, {0, 0, 0, 0}}, {2, {1, 0, 1, 0}}, {3, {1, 2, 0, 1, 2, 0, 1}}};
    for (const Case &c : cases) {
        // The cursor lives for the process; each case starts it where a new one would be.
        state.probe_cursor = 0;
        // Ends the previous case's run before the simulated system under it is reset.
        KestrapodStop();
        sim::reset();
        start(c.mice);
        std::vector<int> order;
        for (size_t i = 0; i < c.order.size(); ++i) {
            const int from = sim::call_log_length();
            InputEvent event = caller_record();
            EXPECT_EQ(KestrapodNextEvent(&event), 0);
            EXPECT_TRUE(same_event(event, caller_record()));
            EXPECT_EQ(sim::count_in_log(Call::GetRawInputDeviceInfoA, from, sim::call_log_length()), 1);
            order.push_back(probed());
        }
        EXPECT_EQ(order, c.order) << c.mice << " mice";
    }
}

TEST_F(Polling, FirstProbeOfTheProcessLooksAtTheSecondOfThreeMice)
{
    start(3);
    InputEvent event = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    EXPECT_EQ(probed(), 1);
    // The cursor holds the index just probed, not the one to probe next.
    EXPECT_EQ(state.probe_cursor, 1u);
}

TEST_F(Polling, TheCursorSurvivesStopAndStart)
{
    start(3);
    InputEvent event = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    ASSERT_EQ(probed(), 1);
    KestrapodStop();
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    // A cursor cleared by the stop or the start would give mouse 1 again.
    EXPECT_EQ(probed(), 2);
}

TEST_F(Polling, ACursorBeyondAShorterTableWrapsToTheFirstMouse)
{
    start(3);
    InputEvent event = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    ASSERT_EQ(probed(), 2);
    KestrapodStop();
    sim::unplug(mice[2]);
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_EQ(KestrapodNextEvent(&event), 0);
    // The cursor stood at 2 and moves to 3, past a table of two, so it restarts at 0. Taking the
    // remainder would give 3 % 2 = 1, which is not what is expected.
    EXPECT_EQ(probed(), 0);
}

TEST_F(Polling, AnUnpluggedMouseIsReportedOnceAndKeepsItsPlace)
{
    start(3);
    // Copied as text, so the later comparison is with the label from before the loss and not with
    // the same buffer.
    const std::string label = KestrapodDeviceLabel(2);
    sim::unplug(mice[2]);

    InputEvent event = caller_record();
    EXPECT_EQ(KestrapodNextEvent(&event), 0); // probes mouse 1
    EXPECT_TRUE(same_event(event, caller_record()));
    ASSERT_EQ(KestrapodNextEvent(&event), 1); // probes mouse 2
    EXPECT_EQ(event.kind, DeviceLost);
    EXPECT_EQ(event.device, 2);
    // A loss fills in only the kind and the device; the other four fields keep what the caller had
    // in them.
    EXPECT_EQ(event.control, 93);
    EXPECT_EQ(event.amount, 94);
    EXPECT_EQ(event.reserved_a, 95);
    EXPECT_EQ(event.reserved_b, 96);

    // The slot is emptied but not removed, because closing the gap would shift the indexes callers
    // already hold.
    EXPECT_EQ(kestrapod::device_table.count, 3);
    EXPECT_STREQ(KestrapodDeviceLabel(2), label.c_str());
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Test mouse 1");

    // Mice 0 and 1 are asked about; the slot of mouse 2 no longer is.
    for (int round = 0; round < 2; ++round) {
        // The last probe was at 2, so each round starts at 0. The empty slot still uses up a turn:
        // that poll makes no query and does not skip ahead to another mouse.
        for (int mouse = 0; mouse < 3; ++mouse) {
            const int from = sim::call_log_length();
            event = caller_record();
            EXPECT_EQ(KestrapodNextEvent(&event), 0) << "mouse " << mouse;
            EXPECT_TRUE(same_event(event, caller_record()));
            EXPECT_EQ(sim::count_in_log(Call::GetRawInputDeviceInfoA, from, sim::call_log_length()),
                      mouse == 2 ? 0 : 1)
                << "mouse " << mouse;
        }
    }

    // Input under the old handle finds no mouse; the others keep their indexes.
    sim::queue_record(sim::mouse_record(mice[2], 0, 0, 0, 8, 0));
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 9, 0));
    // One call gets past the record that yields nothing and returns the motion of 9 behind it.
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    expect_event(event, RelativeMotion, 1, 0, 9);
}

// Input that no device made carries a null handle, which is also what the
// slot of a lost mouse holds: before the loss and after it, it is nobody's.
TEST_F(Polling, InputFromNoDeviceIsNoMousesBeforeOrAfterALoss)
{
    start(2);
    // Would give three events, two motions and a press, if it were matched to a mouse.
    const RAWINPUT from_no_device = sim::mouse_record(nullptr, 0, RI_MOUSE_LEFT_BUTTON_DOWN, 0, 4, 4);
    const auto expect_dropped = [&](const char *when) {
        // Translating a record takes the ring lock, so an unchanged count shows the record was
        // turned away before that.
        const int enters = sim::lock().enters;
        sim::deliver_record(from_no_device);
        EXPECT_EQ(sim::lock().enters, enters) << when << ": the record was translated";
        sim::queue_record(from_no_device);
        InputEvent event = caller_record();
        // Pumps the queued record, then probes a mouse that is still there.
        EXPECT_EQ(KestrapodNextEvent(&event), 0) << when;
        EXPECT_TRUE(same_event(event, caller_record())) << when;
        // The record was taken off the queue and dropped, not left waiting.
        EXPECT_EQ(sim::queued(state.capture_window), 0) << when;
    };
    expect_dropped("every mouse present");

    sim::unplug(mice[0]);
    InputEvent event = caller_record();
    // The poll inside expect_dropped probed mouse 1, so with two mice the next turn is mouse 0.
    ASSERT_EQ(KestrapodNextEvent(&event), 1); // the probe reaches mouse 0
    ASSERT_EQ(event.kind, DeviceLost);
    ASSERT_EQ(event.device, 0);
    // This makes the second half count: a lookup that compared handles alone would now match the
    // null handle to slot 0.
    ASSERT_EQ(kestrapod::device_table.slots[0].handle, nullptr);
    expect_dropped("mouse 0 lost");

    // The mouse still there keeps its input and its index.
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 0, 2));
    ASSERT_EQ(KestrapodNextEvent(&event), 1);
    expect_event(event, RelativeMotion, 1, 1, 2);
}

TEST_F(Polling, TwoLostMiceAreReportedOnTheWayOfOneDrain)
{
    start(3);
    sim::unplug(mice[0]);
    sim::unplug(mice[1]);
    std::vector<int> lost;
    InputEvent event = caller_record();
    for (int i = 0; i < 3; ++i)
        if (KestrapodNextEvent(&event) == 1 && event.kind == DeviceLost)
            lost.push_back(event.device);
    // The probes go 1, 2, 0. The second call finds mouse 2 present and returns 0, so a loop that
    // stopped at the first 0 would miss the loss of mouse 0; hence the fixed three calls.
    EXPECT_EQ(lost, (std::vector<int>{1, 0}));
}

// The lock guards single pops; the pump, dispatch and probe run outside it.
TEST_F(Polling, TheLockIsNeverHeldAcrossThePumpOrTheProbe)
{
    start(2);
    // lock_held_at counts depth from zero, so the starting point must be one where the lock is
    // free.
    const int from = sim::call_log_length();
    sim::queue_record(sim::mouse_record(mice[0], 0, RI_MOUSE_RIGHT_BUTTON_DOWN, 0, 1, 1));
    sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 2, 0));
    InputEvent event = caller_record();
    int events = 0;
    while (KestrapodNextEvent(&event))
        ++events;
    // Three from the first record (two motions and the right button) and one from the second,
    // whose vertical motion is zero. The call that ends the loop finds nothing and so runs the
    // probe checked below.
    EXPECT_EQ(events, 4);
    // The checks below would also pass if the calls had never been made; this shows that
    // dispatching did happen.
    EXPECT_GT(sim::count_in_log(Call::DispatchMessageA, from, sim::call_log_length()), 0);
    EXPECT_FALSE(lock_held_at(Call::PeekMessageA, from));
    EXPECT_FALSE(lock_held_at(Call::TranslateMessage, from));
    EXPECT_FALSE(lock_held_at(Call::DispatchMessageA, from));
    EXPECT_FALSE(lock_held_at(Call::GetRawInputDeviceInfoA, from));
    EXPECT_EQ(sim::lock().depth, 0);
}

}
