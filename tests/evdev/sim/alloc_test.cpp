// The input-device back end allocates nothing from the heap: counted through
// start, a thousand reports of several mice, polls, a drop, a loss, an
// arrival, a wait and stop, against the simulated kernel, which allocates
// nothing itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "allocation_count.h"
#include "evsim.h"
#include "kestrapod.h"

TEST(HeapUse, EvdevNoneFromStartThroughReportsLossesAndArrivalsToStop)
{
    evsim::reset();
    unsetenv("KESTRAPOD_INPUT_DIR");
    unsetenv("KESTRAPOD_BACKEND");
    evsim::add(evsim::mouse("plain"), 0);
    evsim::add(evsim::absolute_mouse(), 1);
    evsim::add(evsim::keyboard(), 2);
    evsim::add(evsim::mouse("third"), 3);

    int32_t started = 0;
    long events = 0, notices = 0;
    const long counted = count_allocations([&] {
        started = KestrapodStart();
        InputEvent event;
        for (int n = 0; n < 1000; ++n) {
            evsim::motion(0, n, -n);
            evsim::move_to(1, n, 2 * n);
            evsim::button(3, BTN_LEFT + n % 5, n % 2 == 0);
            if (n == 500)
                evsim::overflow(3);
            if (n % 10 == 9)
                while (KestrapodNextEvent(&event))
                    ++events;
        }
        evsim::remove(3);
        evsim::add(evsim::mouse("third"), 3);
        while (KestrapodWaitEvent(&event, 10))
            notices += event.kind == DeviceLost || event.kind == DeviceAdded;
        KestrapodStop();
    });
    EXPECT_EQ(started, 3);
    EXPECT_GT(events, 3000);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(counted, 0);
}
