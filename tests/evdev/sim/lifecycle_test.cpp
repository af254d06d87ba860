// Start and stop of the input-device back end: every way a start can fail
// leaves nothing open; any call failing at any point leaves no descriptor
// behind; stop, restart and the ring between them.
#include <functional>

#include "fixture.h"

using namespace evdevtest;
using evsim::Call;

TEST_F(EvdevTest, EveryFailedStartReturnsZeroAndLeavesNothingOpen)
{
    const struct {
        const char *what;
        std::function<void()> arrange;
    } cases[] = {
        {"no device at all", [] {}},
        {"only devices that are not mice", [] {
             evsim::add(evsim::keyboard());
             evsim::add(evsim::touchpad());
         }},
        {"the directory cannot be opened", [] {
             evsim::add(evsim::mouse());
             evsim::fail(Call::opendir, EACCES);
         }},
        {"no node can be opened", [] {
             evsim::add(evsim::mouse());
             evsim::fail(Call::open, EMFILE);
         }},
        {"no node answers", [] {
             evsim::add(evsim::mouse());
             evsim::fail(Call::ioctl, ENOTTY);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        c.arrange();
        EXPECT_EQ(KestrapodStart(), 0);
        expect_nothing_open();
        EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
        InputEvent e = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(KestrapodNextEvent(&e), 0);
        EXPECT_EQ(e.kind, 7);
    }
}

// Each call failing once, at each of its first calls, through a whole run:
// the start finds what it can, nothing stays open after the stop, and a
// start after it finds every mouse.
TEST_F(EvdevTest, AnyCallFailingAnywhereLeavesNothingBehind)
{
    for (int call = 0; call < evsim::call_count; ++call) {
        for (int skip = 0; skip < 12; ++skip) {
            SCOPED_TRACE(std::string(evsim::call_name(static_cast<Call>(call))) + " after " + std::to_string(skip));
            evsim::reset();
            evsim::add(evsim::mouse("first"), 0);
            evsim::add(evsim::keyboard(), 1);
            evsim::add(evsim::absolute_mouse(), 2);
            evsim::fail(static_cast<Call>(call), EIO, skip, 1);
            const int32_t found = KestrapodStart();
            EXPECT_GE(found, 0);
            EXPECT_LE(found, 2);
            evsim::motion(0, 1, 1);
            evsim::add(evsim::mouse("late"), 3);
            evsim::remove(2);
            const std::vector<Event> events = drain();
            for (const Event &e : events) {
                EXPECT_GE(e.device, 0);
                EXPECT_LT(e.device, 3);
            }
            KestrapodStop();
            expect_nothing_open();
            evsim::fail(static_cast<Call>(call), 0, 0, 0);
            EXPECT_EQ(KestrapodStart(), 2);
            KestrapodStop();
            expect_nothing_open();
        }
    }
}

TEST_F(EvdevTest, StartLooksAtTheDirectoryOnceAndRefusesASecondStart)
{
    evsim::add(evsim::mouse());
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(evsim::calls(Call::opendir), 1);
    EXPECT_EQ(evsim::calls(Call::closedir), 1);
    EXPECT_EQ(evsim::watches(), 1);
    EXPECT_EQ(KestrapodStart(), -1);
    EXPECT_EQ(evsim::calls(Call::opendir), 1);
    EXPECT_EQ(evsim::opens(0), 1);
}

// Events still waiting at the stop never come out after the next start,
// and what the kernel held for the old files is gone with them.
TEST_F(EvdevTest, StopClosesEverythingAndAStartAfterItBeginsAfresh)
{
    started_with_two_mice();
    evsim::motion(0, 4, 0);
    InputEvent e;
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    evsim::motion(1, 9, 0);
    evsim::motion(0, 1, 0);
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    EXPECT_EQ(e.amount, 9);
    evsim::motion(0, 2, 0); // left unread in the kernel
    KestrapodStop();
    expect_nothing_open();
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    KestrapodStop(); // harmless twice

    evsim::remove(0);
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "second");
    EXPECT_EQ(drain(), std::vector<Event>{});
    evsim::motion(1, 0, 5);
    EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 1, 5}}));
}

// Input beyond the ring waits in the kernel, not in a ring that drops the
// oldest: a caller that drains late still gets every report whole, in order.
TEST_F(EvdevTest, InputBeyondTheRingWaitsInTheKernelAndNothingIsLost)
{
    evsim::Traits roomy = evsim::mouse();
    roomy.buffer = 1024;
    evsim::add(roomy, 0);
    evsim::add(roomy, 1);
    ASSERT_EQ(KestrapodStart(), 2);
    int32_t sent[2] = {0, 0};
    for (int i = 0; i < 600; ++i) {
        evsim::motion(i % 2, 1 + i % 7, -1);
        sent[i % 2] += 1 + i % 7;
    }
    int32_t received[2] = {0, 0};
    int32_t last_y = -1;
    for (const Event &e : drain()) {
        ASSERT_EQ(e.kind, rel);
        if (e.control == 0) {
            received[e.device] += e.amount;
            EXPECT_EQ(last_y, -1) << "an x before the y of the report before it";
        }
        last_y = e.control == 1 ? e.amount : 0;
    }
    EXPECT_EQ(received[0], sent[0]);
    EXPECT_EQ(received[1], sent[1]);
}
