// Waiting for an event: it sleeps in poll on every mouse and the watch,
// wakes for input, a loss or an arrival during the wait, and honours its
// time-out, also when woken by what gives no event or by a signal.
#include <chrono>
#include <thread>

#include "fixture.h"
#include "wait_timing.h"

using namespace evdevtest;
using namespace wait_timing;

// These tests time KestrapodWaitEvent on a real clock while the simulated devices stay silent,
// already hold input, or get it from a second thread partway through the wait. The lower bounds
// catch a wait that ends early; the upper ones allow some slack for scheduling. Records prefilled
// with a marker value show which fields a call left alone.
TEST_F(EvdevTest, AWaitWithNothingComingEndsAtItsTimeOut)
{
    started_with_two_mice();
    for (int timeout : {0, 1, 30, 120}) {
        InputEvent e = {7, 7, 7, 7, 7, 7};
        const auto begin = Clock::now();
        EXPECT_EQ(KestrapodWaitEvent(&e, timeout), 0) << timeout;
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
        EXPECT_GE(took, timeout * 1000) << timeout;
        EXPECT_LT(took / 1000, timeout + slack.count()) << timeout;
        EXPECT_EQ(e.kind, 7);
    }
}

// Covers input queued before the call, then input sent while the wait sleeps, both without a limit
// and with one far off.
TEST_F(EvdevTest, InputWaitingOrComingDuringTheWaitIsReturnedAtOnce)
{
    started_with_two_mice();
    // Only x moves, so this leaves a single event and the queue is empty again before the timed
    // rounds.
    evsim::motion(1, 3, 0);
    InputEvent e;
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(e.device, 1);

    for (int timeout : {-1, 5000}) {
        // The clock starts before the thread does, so its whole delay of 60 ms falls inside the
        // measured time.
        const auto begin = Clock::now();
        std::thread input = later(std::chrono::milliseconds(60), [] { evsim::motion(0, -2, 5); });
        const int32_t got = KestrapodWaitEvent(&e, timeout);
        const long took = elapsed_ms(begin);
        // Joined before the ASSERT, which can leave the test: destroying a thread still joinable
        // would end the program.
        input.join();
        ASSERT_EQ(got, 1) << timeout;
        EXPECT_EQ(e.kind, RelativeMotion);
        EXPECT_EQ(e.device, 0);
        EXPECT_EQ(e.amount, -2);
        EXPECT_GE(took, 60);
        EXPECT_LT(took, 60 + slack.count());
        // The one report gave two events, x then y. The second is taken without sleeping, which
        // also leaves nothing over for the next round.
        ASSERT_EQ(KestrapodWaitEvent(&e, 0), 1);
        EXPECT_EQ(e.amount, 5);
    }
}

// Records that give no event (a scan code, a report without change) wake
// the wait, which goes on to its time.
TEST_F(EvdevTest, InputThatGivesNoEventDoesNotEndTheWait)
{
    started_with_two_mice();
    const auto begin = Clock::now();
    std::thread input = later(std::chrono::milliseconds(30), [] {
        evsim::emit(0, EV_MSC, MSC_SCAN, 1);
        evsim::syn(0);
        // A new device that is no mouse wakes the wait too, but must not be announced.
        evsim::add(evsim::keyboard());
        // The press comes at 30 + 60 = 90 ms, the least time the wait may take.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        evsim::button(1, BTN_LEFT, true);
    });
    InputEvent e;
    ASSERT_EQ(KestrapodWaitEvent(&e, 2000), 1);
    const long took = elapsed_ms(begin);
    input.join();
    EXPECT_EQ(e.kind, ButtonChange);
    EXPECT_EQ(e.device, 1);
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 90 + slack.count());

    // Woken at about 4 ms, the wait must still sleep out the rest. Poll counts whole milliseconds,
    // so a rest of 5.7 ms cut down to 5 would end it too soon; hence the check in microseconds.
    for (int round = 0; round < 5; ++round) {
        const auto again = Clock::now();
        std::thread other = later(std::chrono::milliseconds(4), [] { evsim::syn(0); });
        EXPECT_EQ(KestrapodWaitEvent(&e, 10), 0);
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - again);
        other.join();
        EXPECT_GE(waited.count(), 10000) << round;
    }
}

// A signal ends poll early with EINTR; the wait sleeps on to its time.
TEST_F(EvdevTest, AnInterruptedWaitStillTakesItsWholeTime)
{
    started_with_two_mice();
    evsim::fail(evsim::Call::poll, EINTR, 1, 3);
    InputEvent e;
    const auto begin = Clock::now();
    EXPECT_EQ(KestrapodWaitEvent(&e, 50), 0);
    EXPECT_GE(elapsed_ms(begin), 50);
    // The count shows that the wait went back to poll after being interrupted.
    EXPECT_GE(evsim::calls(evsim::Call::poll), 5);
}

// An error other than EINTR gives 0 and leaves the record alone. No input is coming and there is
// no time-out, so a wait that slept again would not return.
TEST_F(EvdevTest, APollThatFailsOtherwiseEndsTheWait)
{
    started_with_two_mice();
    evsim::fail(evsim::Call::poll, ENOMEM, 1, 1);
    InputEvent e = {7, 7, 7, 7, 7, 7};
    const auto begin = Clock::now();
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
    EXPECT_LT(elapsed_ms(begin), slack.count());
    EXPECT_EQ(e.kind, 7);
}

TEST_F(EvdevTest, ALossOrAnArrivalDuringTheWaitIsReturnedLikeAnyEvent)
{
    started_with_two_mice();
    std::thread loss = later(std::chrono::milliseconds(40), [] { evsim::remove(0); });
    InputEvent e = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    loss.join();
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.device, 0);
    // A loss notice leaves the control field as the caller had it.
    EXPECT_EQ(e.control, 9);

    std::thread arrival = later(std::chrono::milliseconds(40), [] { evsim::add(evsim::mouse("new")); });
    ASSERT_EQ(KestrapodWaitEvent(&e, 5000), 1);
    arrival.join();
    EXPECT_EQ(e.kind, DeviceAdded);
    // The new mouse takes the next number, 2; the lost mouse's 0 is not given out again.
    EXPECT_EQ(e.device, 2);
}

// Without a session nothing could ever end a wait of -1, so it has to return 0 before sleeping.
// One clock covers both waits.
TEST_F(EvdevTest, NotStartedOrStoppedAWaitReturnsAtOnce)
{
    InputEvent e = {7, 7, 7, 7, 7, 7};
    const auto begin = Clock::now();
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
    started_with_two_mice();
    KestrapodStop();
    EXPECT_EQ(KestrapodWaitEvent(&e, 5000), 0);
    EXPECT_LT(elapsed_ms(begin), slack.count());
    EXPECT_EQ(e.kind, 7);
}
