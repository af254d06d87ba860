// What the input-device back end's tests share: a fresh simulated kernel per
// test with neither variable of the library set, events as records, and the
// checks that no device was grabbed and nothing was left open.
#ifndef KESTRAPOD_TESTS_EVDEV_FIXTURE_H
#define KESTRAPOD_TESTS_EVDEV_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "evsim.h"
#include "kestrapod.h"
#include "recorded_event.h"

namespace evdevtest {

using recorded::drain;
using recorded::Event;

constexpr int32_t rel = RelativeMotion, abs_ = AbsoluteMotion, button = ButtonChange, wheel = WheelStep,
                  lost = DeviceLost, added = DeviceAdded, dropped = EventsDropped;

class EvdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        evsim::reset();
        unsetenv("KESTRAPOD_INPUT_DIR");
        unsetenv("KESTRAPOD_BACKEND");
    }
    void TearDown() override
    {
        // The desktop keeps its mice.
        EXPECT_EQ(evsim::grabs(), 0);
    }
};

// After a start that found nothing, or a stop: no file, watch or directory
// left open.
inline void expect_nothing_open()
{
    EXPECT_EQ(evsim::open_files(), 0);
    EXPECT_EQ(evsim::open_directories(), 0);
}

// Mice at nodes 0 and 1, started.
inline void started_with_two_mice()
{
    evsim::add(evsim::mouse("first"), 0);
    evsim::add(evsim::mouse("second"), 1);
    ASSERT_EQ(KestrapodStart(), 2);
}

}

#endif
