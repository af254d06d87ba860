// Waiting for an event on the raw-input back end: it sleeps in the system on
// the thread's raw input and posted messages, a slice at a time, wakes for a
// record or a device notice that comes during the wait, and ends at its
// time-out.
#include <gtest/gtest.h>

#include "machine.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/registration.h"
#include "rawinput/state.h"
#include "recorded_event.h"

using kestrapod::rawinput::wait_slice_ms;

using namespace lifecycle;

namespace {

HANDLE mice[max_mice];

class Waiting : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        add_mice(2, mice);
        ASSERT_EQ(KestrapodStart(), 2);
    }
    void TearDown() override { EXPECT_EQ(sim::lock_misuse(), 0); }
};

void motion_of_mouse_1(int) { sim::queue_record(sim::mouse_record(mice[1], 0, 0, 0, 4, 0)); }

}

// A wait sleeps a slice at most (so that the poll after it can look at the
// registration), and the last slice is what is left of its time.
TEST_F(Waiting, NothingComingEndsAtTheTimeOutWithTheRecordUntouched)
{
    struct Case {
        int32_t timeout;
        int sleeps;
        DWORD last_ms;
    };
    const Case cases[] = {{250, 5, wait_slice_ms}, {120, 3, 20}, {30, 1, 30}, {wait_slice_ms, 1, wait_slice_ms}};
    DWORD now = 0;
    int sleeps = 0;
    for (const Case &c : cases) {
        InputEvent e = caller_record();
        EXPECT_EQ(KestrapodWaitEvent(&e, c.timeout), 0) << c.timeout;
        EXPECT_TRUE(same_event(e, caller_record()));
        const sim::Wait w = sim::waits();
        EXPECT_EQ(w.count - sleeps, c.sleeps) << c.timeout;
        EXPECT_EQ(w.last_ms, c.last_ms) << c.timeout;
        EXPECT_EQ(w.longest_ms, wait_slice_ms);
        EXPECT_EQ(w.last_mask, static_cast<DWORD>(QS_RAWINPUT | QS_MOUSE | QS_POSTMESSAGE));
        now += static_cast<DWORD>(c.timeout);
        EXPECT_EQ(sim::ticks(), now) << c.timeout;
        sleeps = w.count;
    }
}

TEST_F(Waiting, ZeroIsAPollThatNeverSleeps)
{
    InputEvent e = caller_record();
    EXPECT_EQ(KestrapodWaitEvent(&e, 0), 0);
    EXPECT_EQ(sim::waits().count, 0);
    sim::queue_record(sim::mouse_record(mice[0], 0, 0, 0, 0, 2));
    ASSERT_EQ(KestrapodWaitEvent(&e, 0), 1);
    EXPECT_EQ(e.control, 1);
    EXPECT_EQ(sim::waits().count, 0);
}

TEST_F(Waiting, ARecordThatComesDuringTheWaitIsReturnedAtOnce)
{
    sim::on_wait(motion_of_mouse_1);
    for (int32_t timeout : {-1, 10000}) {
        InputEvent e = caller_record();
        ASSERT_EQ(KestrapodWaitEvent(&e, timeout), 1) << timeout;
        EXPECT_EQ(e.kind, RelativeMotion);
        EXPECT_EQ(e.device, 1);
        EXPECT_EQ(e.amount, 4);
    }
    EXPECT_EQ(sim::waits().count, 2);
    EXPECT_EQ(sim::waits().last_ms, wait_slice_ms);
    EXPECT_EQ(sim::waits().endless, 0);
}

// Without a limit it sleeps on slice after slice until something comes.
TEST_F(Waiting, AWaitWithoutALimitSleepsSliceAfterSlice)
{
    sim::on_wait([](int nth) {
        if (nth == 5)
            motion_of_mouse_1(nth);
    });
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(sim::waits().count, 6);
    EXPECT_EQ(sim::waits().longest_ms, wait_slice_ms);
    EXPECT_EQ(sim::ticks(), 5 * wait_slice_ms);
}

// A wake that yields no event (a record of no mouse of the table) sleeps
// again for what is left of the time.
TEST_F(Waiting, AWakeWithoutAnEventSleepsForTheRestOfTheTime)
{
    sim::on_wait([](int nth) {
        sim::advance_ticks(20);
        if (nth == 0)
            sim::queue_record(sim::mouse_record(reinterpret_cast<HANDLE>(0x999), 0, 0, 0, 1, 1));
        else
            motion_of_mouse_1(nth);
    });
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodWaitEvent(&e, 45), 1);
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(sim::waits().count, 2);
    EXPECT_EQ(sim::waits().last_ms, 25u);

    // Only such wakes until the time is used up: 0 without a wait beyond it.
    sim::on_wait([](int) {
        sim::advance_ticks(70);
        sim::queue_record(sim::mouse_record(reinterpret_cast<HANDLE>(0x999), 0, 0, 0, 1, 1));
    });
    const int before = sim::waits().count;
    EXPECT_EQ(KestrapodWaitEvent(&e, 100), 0);
    EXPECT_EQ(sim::waits().count - before, 2);
}

// Each wake's empty poll probes a mouse, so a loss is found while waiting.
TEST_F(Waiting, ALossFoundWhileWaitingIsReturnedLikeAnyEvent)
{
    // Both go once the wait has begun; a message for the capture window wakes it.
    sim::on_wait([](int) {
        sim::unplug(mice[0]);
        sim::unplug(mice[1]);
        sim::post(kestrapod::rawinput::state.capture_window, WM_INPUT + 1, 0, 0);
    });
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.control, caller_record().control);
    EXPECT_EQ(sim::waits().count, 1);
}

// The poll after a wait's last sleep is a look like any other: a mouse it
// finds gone comes from this wait, not the next call.
TEST_F(Waiting, ALossFoundByTheLastLookOfAWaitThatTimesOutIsReturned)
{
    sim::on_wait([](int) {
        sim::unplug(mice[0]);
        sim::unplug(mice[1]);
    });
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodWaitEvent(&e, 30), 1);
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.control, caller_record().control);
    EXPECT_EQ(sim::waits().count, 1);
    EXPECT_EQ(sim::ticks(), 30u);
}

// The tick count can lag behind the system's timer: the system's own
// time-out of the last slice ends the wait, not another sleep for what the
// tick count says is left. Earlier slices that time out do not end it.
TEST_F(Waiting, TheSystemsTimeOutEndsTheWaitWhileTheTickCountLags)
{
    sim::lag_ticks(10);
    struct Case {
        int32_t timeout;
        int sleeps;
        DWORD ticks;
    };
    // 120: slices of 50 and 50 move the ticks by 40 each; 40 are left, slept
    // whole, and the ticks end at 110.
    const Case cases[] = {{30, 1, 20}, {120, 3, 110}};
    DWORD now = 0;
    int sleeps = 0;
    for (const Case &c : cases) {
        InputEvent e = caller_record();
        EXPECT_EQ(KestrapodWaitEvent(&e, c.timeout), 0) << c.timeout;
        EXPECT_EQ(sim::waits().count - sleeps, c.sleeps) << c.timeout;
        now += c.ticks;
        EXPECT_EQ(sim::ticks(), now) << c.timeout;
        sleeps = sim::waits().count;
    }
}

TEST_F(Waiting, AFailedWaitReturnsNothing)
{
    sim::fail(sim::Call::MsgWaitForMultipleObjects);
    InputEvent e = caller_record();
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
    EXPECT_TRUE(same_event(e, caller_record()));
}

TEST_F(Waiting, StoppedItReturnsAtOnceAndStartedAgainItWaits)
{
    KestrapodStop();
    InputEvent e = caller_record();
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
    EXPECT_EQ(sim::waits().count, 0);
    ASSERT_EQ(KestrapodStart(), 2);
    sim::on_wait(motion_of_mouse_1);
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(e.device, 1);
}

// Device notices are posted messages on Windows; Wine queues them as raw
// input. Either way one that comes during a wait ends it with its event.
class NoticeKind : public Waiting, public ::testing::WithParamInterface<DWORD> {};

TEST_P(NoticeKind, ADeviceNoticeDuringTheWaitEndsItWithItsEvent)
{
    sim::notices_wake_as(GetParam());
    sim::on_wait([](int nth) {
        if (nth == 0)
            sim::plug_hid_mouse(5, "Late mouse");
        else
            sim::remove(mice[0]);
    });
    InputEvent e = caller_record();
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(recorded::of(e), (recorded::Event{DeviceAdded, 2, caller_record().control, caller_record().amount}));
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(recorded::of(e), (recorded::Event{DeviceLost, 0, caller_record().control, caller_record().amount}));
    EXPECT_EQ(sim::waits().count, 2);
    EXPECT_EQ(sim::waits().endless, 0);
}

INSTANTIATE_TEST_SUITE_P(AsWindowsAndWine, NoticeKind, ::testing::Values(DWORD{QS_POSTMESSAGE}, DWORD{QS_RAWINPUT}));

// The caller's own messages are its own: those that wait in the queue (a
// posted one, a mouse move over its window) wake nothing, and one posted
// during the wait wakes it once, after which it sleeps for the rest of its
// time. All stay queued for the caller.
TEST_F(Waiting, TheCallersMessagesStayAndTheWaitSleepsOn)
{
    constexpr UINT callers_message = 0x0400, mouse_move = 0x0200;
    static HWND own;
    own = sim::create_test_window();
    sim::post(own, callers_message, 0, 0);
    sim::post(own, mouse_move, 0, 0);
    InputEvent e = caller_record();
    EXPECT_EQ(KestrapodWaitEvent(&e, 30), 0);
    EXPECT_EQ(sim::waits().count, 1);
    EXPECT_EQ(sim::ticks(), 30u);

    sim::on_wait([](int nth) {
        if (nth == 1) {
            sim::advance_ticks(10);
            sim::post(own, callers_message + 1, 0, 0);
        }
    });
    EXPECT_EQ(KestrapodWaitEvent(&e, 30), 0);
    EXPECT_TRUE(same_event(e, caller_record()));
    EXPECT_EQ(sim::waits().count, 3);
    EXPECT_EQ(sim::waits().last_ms, 20u);
    EXPECT_EQ(sim::ticks(), 60u);
    EXPECT_EQ(sim::queued(own), 3);
    EXPECT_EQ(sim::test_window_messages(), 0);
}

// What waits in the queue already is no reason for the system to wake a
// wait (the thread has looked at its queue since), and the pump takes no
// more than the ring holds: every wait must still return at once while
// input is queued. 3,000 records, drained by waits alone, never sleep.
TEST_F(Waiting, InputAlreadyQueuedIsReturnedWithoutSleeping)
{
    constexpr int records = 3000;
    for (int n = 0; n < records; ++n)
        sim::queue_record(sim::mouse_record(mice[n % 2], 0, 0, 0, n + 1, 0));
    // The caller's own look at its queue makes all of it old.
    MSG peeked;
    EXPECT_EQ(kestrapod::rawinput::entry_points.PeekMessageA(&peeked, nullptr, 0, 0, 0), 1);
    InputEvent e;
    for (int n = 0; n < records; ++n) {
        ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1) << n;
        ASSERT_EQ(recorded::of(e), (recorded::Event{RelativeMotion, n % 2, 0, n + 1})) << n;
    }
    EXPECT_EQ(sim::waits().count, 0);
    EXPECT_EQ(sim::queued_total(), 0);
}
