// Two real mice of one X server, through the public header: found and
// named, their input apart, one disabled, stop and start.
#include "real_mice.h"

using namespace xreal;

TEST(TwoMice, BothAreFoundInServerOrderWithTheirNames)
{
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Kestrapod test mouse 0");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Kestrapod test mouse 1");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
    EXPECT_EQ(KestrapodStart(), -1);
    KestrapodStop();
}

// Each mouse's packets come out as exactly its events, tagged with its
// index; the server's copies from the master and XTEST's devices give nothing.
TEST(TwoMice, EachMousesInputComesOutExactlyAndOnlyOnceWithItsIndex)
{
    ASSERT_EQ(KestrapodStart(), 2);
    Mouse m0(0), m1(1);
    ASSERT_TRUE(m0.ok() && m1.ok());

    m0.move(5, 3);
    EXPECT_EQ(collect(2), (std::vector<Event>{{rel, 0, 0, 5}, {rel, 0, 1, 3}}));
    m1.move(-2, 7);
    m1.move(0, -4);
    EXPECT_EQ(collect(3), (std::vector<Event>{{rel, 1, 0, -2}, {rel, 1, 1, 7}, {rel, 1, 1, -4}}));
    m0.click(left);
    m1.click(right);
    EXPECT_EQ(collect(4), (std::vector<Event>{{button, 0, 0, 1}, {button, 0, 0, 0}, {button, 1, 1, 1},
                                              {button, 1, 1, 0}}));
    m1.click(middle);
    m1.click(side);
    m1.click(extra);
    EXPECT_EQ(collect(6), (std::vector<Event>{{button, 1, 2, 1}, {button, 1, 2, 0}, {button, 1, 3, 1},
                                              {button, 1, 3, 0}, {button, 1, 4, 1}, {button, 1, 4, 0}}));
    m0.wheel(-1);
    m0.wheel(1);
    EXPECT_EQ(collect(2), (std::vector<Event>{{wheel, 0, 0, 1}, {wheel, 0, 0, -1}}));
    // Held across motion: a drag.
    m1.press(left);
    m1.move(10, 0);
    m1.release(left);
    EXPECT_EQ(collect(3), (std::vector<Event>{{button, 1, 0, 1}, {rel, 1, 0, 10}, {button, 1, 0, 0}}));
    KestrapodStop();
}

TEST(TwoMice, ADisabledMouseIsLostOnceAndTheOtherGoesOn)
{
    ASSERT_EQ(KestrapodStart(), 2);
    const int id = device_id("Kestrapod test mouse 1");
    ASSERT_GT(id, 0);
    ASSERT_EQ(system(("xinput disable " + std::to_string(id)).c_str()), 0);
    InputEvent e = {9, 9, 9, 9, 9, 9};
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!KestrapodNextEvent(&e) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(e.kind, DeviceLost);
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(e.control, 9);
    EXPECT_EQ(e.reserved_b, 9);

    Mouse m0(0);
    m0.move(4, 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 0, 4}}));
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Kestrapod test mouse 1");
    KestrapodStop();
}

TEST(TwoMice, AfterStopNothingComesAndAStartFindsBothAgain)
{
    ASSERT_EQ(KestrapodStart(), 2);
    Mouse m0(0), m1(1);
    m0.move(1, 1);
    EXPECT_EQ(collect(2).size(), 2u);
    KestrapodStop();
    m0.move(3, 0);
    InputEvent e;
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);

    ASSERT_EQ(KestrapodStart(), 2);
    m1.move(0, 6);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 1, 1, 6}}));
    KestrapodStop();
}

// A wait sleeps on the connection: with nothing coming it ends at its
// time-out; a mouse moved during the wait ends it with that motion.
TEST(TwoMice, AWaitEndsAtItsTimeOutOrWithTheMotionMadeDuringIt)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(KestrapodStart(), 2);
    InputEvent e = {7, 7, 7, 7, 7, 7};
    for (int timeout : {40, 250}) {
        const auto begin = Clock::now();
        EXPECT_EQ(KestrapodWaitEvent(&e, timeout), 0);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + 300); // a loaded two-core machine's wake-up
        EXPECT_EQ(e.kind, 7);
    }

    Mouse m1(1);
    // The clock starts first: the motion then comes at least 100 ms after it.
    const auto begin = Clock::now();
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m1.move(0, -9);
    });
    const int32_t got = KestrapodWaitEvent(&e, 20000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    mover.join();
    ASSERT_EQ(got, 1);
    EXPECT_EQ(e.kind, RelativeMotion);
    EXPECT_EQ(e.device, 1);
    EXPECT_EQ(e.control, 1);
    EXPECT_EQ(e.amount, -9);
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 100 + 1000);
    KestrapodStop();
    EXPECT_EQ(KestrapodWaitEvent(&e, -1), 0);
}

// Disabled and enabled again with xinput, a mouse comes back with its index,
// and its input with it.
TEST(TwoMice, AMouseDisabledThenEnabledComesBackWithItsIndex)
{
    ASSERT_EQ(KestrapodStart(), 2);
    const int id = device_id("Kestrapod test mouse 0");
    ASSERT_GT(id, 0);
    ASSERT_EQ(system(("xinput disable " + std::to_string(id)).c_str()), 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{lost, 0, 0, 0}}));
    ASSERT_EQ(system(("xinput enable " + std::to_string(id)).c_str()), 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{DeviceAdded, 0, 0, 0}}));
    Mouse m0(0), m1(1);
    m0.move(-3, 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 0, -3}}));
    m1.move(2, 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 1, 0, 2}}));
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Kestrapod test mouse 0");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);
    KestrapodStop();
}
