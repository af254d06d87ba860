// The X11 back end's own code allocates nothing from the heap: counted
// through start, a thousand raw events of several mice, polls, a removal and
// stop, against the simulated X server, which allocates nothing itself.
// (Xlib allocates inside its own calls; scripts/x11-bench counts that.)
#include <gtest/gtest.h>

#include "allocation_count.h"
#include "kestrapod.h"
#include "xsim.h"

TEST(HeapUse, X11NoneFromStartThroughEventsPollsAndARemovalToStop)
{
    xsim::reset();
    xsim::add_masters();
    xsim::DeviceTraits smooth;
    smooth.name = "smooth";
    smooth.scroll_valuator = 2;
    smooth.scroll_increment = 15;
    xsim::add_device(smooth);
    xsim::DeviceTraits tablet;
    tablet.name = "tablet";
    tablet.absolute = true;
    xsim::add_device(tablet);
    xsim::add_mouse("plain");

    int32_t started = 0;
    long events = 0, lost = 0;
    const long counted = count_allocations([&] {
        started = KestrapodStart();
        InputEvent event;
        for (int n = 0; n < 1000; ++n) {
            const int id = 6 + n % 3;
            xsim::raw_motion(id, n * 0.5, -n);
            xsim::raw_button(id, 1 + n % 9, n % 2 == 0);
            if (n % 50 == 49)
                while (KestrapodNextEvent(&event))
                    ++events;
        }
        xsim::hierarchy(7, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
        while (KestrapodNextEvent(&event))
            lost += event.kind == DeviceLost;
        KestrapodStop();
    });
    EXPECT_EQ(started, 3);
    EXPECT_GT(events, 2000);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(counted, 0);
}
