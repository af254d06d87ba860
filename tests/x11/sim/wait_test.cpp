// Waiting for an event on the X11 back end: it sleeps on the connection,
// wakes for an event that comes during the wait, and honours its time-out.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "wait_timing.h"

using namespace x11test;
using namespace wait_timing;

namespace {

void started_with_two_mice()
{
    xsim::add_masters();
    xsim::add_mouse("first");
    xsim::add_mouse("second");
    ASSERT_EQ(KestrapodStart(), 2);
}

}

TEST_F(X11Test, AWaitWithNothingComingEndsAtItsTimeOut)
{
    started_with_two_mice();
    for (int timeout : {0, 30, 120}) {
        InputEvent e = {7, 7, 7, 7, 7, 7};
        const auto begin = Clock::now();
        EXPECT_EQ(KestrapodWaitEvent(&e, timeout), 0) << timeout;
        const long took = elapsed_ms(begin);
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + slack.count()) << timeout;
        EXPECT_EQ(e.kind, 7);
    }
}

TEST_F(X11Test, AnEventWaitingOrComingDuringTheWaitIsReturnedAtOnce)
{
    started_with_two_mice();
    xsim::raw_x(7, 3);
    InputEvent e;
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    EXPECT_EQ(e.device, 1);

    for (int timeout : {-1, 5000}) {
        // The clock starts first: the input then comes at least 60 ms after it.
        const auto begin = Clock::now();
        std::thread input = later(std::chrono::milliseconds(60), [] { xsim::raw_motion(6, -2, 5); });
        const int32_t got = KestrapodWaitEvent(&e, timeout);
        const long took = elapsed_ms(begin);
        input.join();
        ASSERT_EQ(got, 1) << timeout;
        EXPECT_EQ(e.kind, RelativeMotion);
        EXPECT_EQ(e.device, 0);
        EXPECT_EQ(e.amount, -2);
        EXPECT_GE(took, 60);
        EXPECT_LT(took, 60 + slack.count());
        // The rest of that raw event waits in the ring.
        ASSERT_EQ(KestrapodWaitEvent(&e, 0), 1);
        EXPECT_EQ(e.amount, 5);
    }
}

// Input of devices that are not mice wakes the wait, which goes on.
TEST_F(X11Test, InputOfOtherDevicesDoesNotEndTheWait)
{
    started_with_two_mice();
    const auto begin = Clock::now();
    std::thread input = later(std::chrono::milliseconds(30), [] {
        xsim::raw_motion(2, 1, 1); // the master's copy
        xsim::raw_motion(4, 1, 1); // XTEST's
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        xsim::raw_button(7, 1, true);
    });
    InputEvent e;
    ASSERT_EQ(KestrapodWaitEvent(&e, 2000), 1);
    const long took = elapsed_ms(begin);
    input.join();
    EXPECT_EQ(e.kind, ButtonChange);
    EXPECT_EQ(e.device, 1);
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 90 + slack.count());

    // Only such input until the time-out: 0, at the time-out.
    const auto again = Clock::now();
    std::thread other = later(std::chrono::milliseconds(20), [] { xsim::raw_motion(2, 1, 1); });
    EXPECT_EQ(KestrapodWaitEvent(&e, 100), 0);
    other.join();
    EXPECT_GE(elapsed_ms(again), 100);
}

// Woken by such input, the wait still lasts its whole time-out, to the
// microsecond: a deadline kept in whole milliseconds ended it up to one early.
TEST_F(X11Test, AWokenWaitNeverEndsBeforeItsTimeOut)
{
    started_with_two_mice();
    for (int round = 0; round < 10; ++round) {
        InputEvent e;
        const auto begin = Clock::now();
        std::thread other = later(std::chrono::milliseconds(4), [] { xsim::raw_motion(2, 1, 1); });
        EXPECT_EQ(KestrapodWaitEvent(&e, 10), 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
        other.join();
        EXPECT_GE(took.count(), 10000) << round;
    }
}

TEST_F(X11Test, ALossDuringTheWaitIsReturnedLikeAnyEvent)
{
    started_with_two_mice();
    std::thread loss = later(std::chrono::milliseconds(40), [] { xsim::hierarchy(6, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED); });
    InputEvent e = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    loss.join();
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.device, 0);
    EXPECT_EQ(e.control, 9);
}

TEST_F(X11Test, NotStartedOrStoppedAWaitReturnsAtOnce)
{
    InputEvent e = {7, 7, 7, 7, 7, 7};
    auto begin = Clock::now();
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
    started_with_two_mice();
    KestrapodStop();
    EXPECT_EQ(KestrapodWaitEvent(&e, 5000), 0);
    EXPECT_LT(elapsed_ms(begin), slack.count());
    EXPECT_EQ(e.kind, 7);

    // Started again, it waits on the new connection.
    xsim::reset();
    started_with_two_mice();
    std::thread input = later(std::chrono::milliseconds(30), [] { xsim::raw_y(7, 4); });
    ASSERT_EQ(KestrapodWaitEvent(&e, -1), 1);
    input.join();
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(e.control, 1);
}

// A signal that interrupts the wait's sleep does not end it early.
TEST_F(X11Test, AWaitInterruptedByASignalStillTakesItsWholeTime)
{
    static std::atomic<int> caught;
    struct sigaction action = {};
    action.sa_handler = [](int) { ++caught; };
    sigemptyset(&action.sa_mask);
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0); // no SA_RESTART: the sleep ends with EINTR
    started_with_two_mice();
    const pthread_t waiter = pthread_self();
    const auto begin = Clock::now();
    std::thread signaller = later(std::chrono::milliseconds(30), [=] { pthread_kill(waiter, SIGUSR1); });
    InputEvent e;
    EXPECT_EQ(KestrapodWaitEvent(&e, 150), 0);
    const long took = elapsed_ms(begin);
    signaller.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(caught.load(), 1);
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 150 + slack.count());
}

TEST_F(X11Test, AOneMillisecondWaitIsNeverShorter)
{
    started_with_two_mice();
    for (int round = 0; round < 50; ++round) {
        InputEvent e;
        const auto begin = Clock::now();
        EXPECT_EQ(KestrapodWaitEvent(&e, 1), 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
        EXPECT_GE(took.count(), 1000) << round;
    }
}

// The server closes the connection during a wait: the wait ends at once
// with the first loss, not at its time-out; with no mouse left to lose, it
// ends at once with nothing.
TEST_F(X11Test, AConnectionHungUpDuringTheWaitEndsItAtOnce)
{
    for (const bool mice_left : {true, false}) {
        SCOPED_TRACE(mice_left ? "mice present" : "every mouse lost before");
        KestrapodStop();
        xsim::reset();
        started_with_two_mice();
        if (!mice_left) {
            xsim::hierarchy({{6, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED}, {7, XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED}});
            EXPECT_EQ(drain().size(), 2u);
        }
        const auto begin = Clock::now();
        std::thread hang_up = later(std::chrono::milliseconds(50), [] { xsim::break_connection(); });
        InputEvent e = {};
        const int32_t got = KestrapodWaitEvent(&e, 5000);
        const long took = elapsed_ms(begin);
        hang_up.join();
        EXPECT_EQ(got, mice_left ? 1 : 0);
        if (mice_left) {
            EXPECT_EQ(e.kind, DeviceLost);
            EXPECT_EQ(e.device, 0);
            ASSERT_EQ(KestrapodWaitEvent(&e, 5000), 1);
            EXPECT_EQ(e.device, 1);
        }
        EXPECT_GE(took, 50);
        EXPECT_LT(took, 50 + slack.count());
        const auto again = Clock::now();
        EXPECT_EQ(KestrapodWaitEvent(&e, 5000), 0);
        EXPECT_LT(elapsed_ms(again), slack.count());
    }
}

// Input that a look for an answer read from the socket into XCB's memory is
// handed out before the wait sleeps: the socket shows nothing of it.
TEST_F(X11Test, AWaitHandsOutWhatReadingForAnAnswerBroughtInBeforeSleeping)
{
    started_with_two_mice();
    xsim::hold_requests();
    xsim::DeviceTraits late;
    late.name = "late";
    xsim::plug(late);
    EXPECT_EQ(drain(), std::vector<Event>{});
    xsim::before_next(xsim::Call::xcb_poll_for_reply, [] { xsim::raw_x(6, 7); });
    const auto begin = Clock::now();
    InputEvent e = {};
    ASSERT_EQ(KestrapodWaitEvent(&e, 2000), 1);
    EXPECT_LT(elapsed_ms(begin), slack.count());
    EXPECT_EQ(recorded::of(e), (Event{RelativeMotion, 0, 0, 7}));
}

// A flood beyond the ring's room waits with XCB, which has read it all from
// the socket: the socket shows nothing of it, and each wait returns at once
// with the next event, every one in order.
TEST_F(X11Test, AWaitReturnsAtOnceForInputThatWaitsWithXcb)
{
    started_with_two_mice();
    constexpr int sent = 3000;
    for (int i = 1; i <= sent; ++i)
        xsim::raw_x(6, i);
    InputEvent e = {};
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    ASSERT_EQ(xsim::queued(), 0);
    ASSERT_LT(xsim::events_read(), sent);
    const auto begin = Clock::now();
    int next = 2;
    for (; next <= sent; ++next) {
        e = {};
        ASSERT_EQ(KestrapodWaitEvent(&e, 5000), 1) << next;
        ASSERT_EQ(recorded::of(e), (Event{RelativeMotion, 0, 0, next}));
    }
    EXPECT_LT(elapsed_ms(begin), slack.count());
    EXPECT_EQ(KestrapodWaitEvent(&e, 0), 0);
}
