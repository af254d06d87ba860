// What the X11 back end's tests share: a fresh simulated server per test,
// events as records, and the check that nothing was left open or leaked.
#ifndef KESTRAPOD_TESTS_X11_SIM_FIXTURE_H
#define KESTRAPOD_TESTS_X11_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "kestrapod.h"
#include "recorded_event.h"
#include "xsim.h"

namespace x11test {

using recorded::Event;

using recorded::drain;

// An event with its stamp, as the timed calls give it.
struct Timed {
    Event event;
    int64_t time_us;
    uint32_t report;
    int32_t wheel_delta;
};

// Everything KestrapodNextTimedEvent hands out until it reports nothing.
inline std::vector<Timed> drain_timed()
{
    std::vector<Timed> events;
    KestrapodTimedEvent e = {};
    while ((e = KestrapodTimedEvent{}, KestrapodNextTimedEvent(&e)))
        events.push_back({recorded::of(e.event), e.time_us, e.report, e.wheel_delta});
    return events;
}

class X11Test : public ::testing::Test {
protected:
    void SetUp() override { xsim::reset(); }
    void TearDown() override
    {
        // XCB would have waited for the server in such a call.
        EXPECT_EQ(xsim::blocking_calls(), 0);
    }
};

// A plain mouse of that name.
inline xsim::DeviceTraits mouse(const char *name)
{
    xsim::DeviceTraits traits;
    traits.name = name;
    return traits;
}

// After a start that found nothing, or a stop: no connection, nothing
// handed out and still held.
inline void expect_nothing_open()
{
    EXPECT_EQ(xsim::open_connections(), 0);
    EXPECT_EQ(xsim::outstanding(), 0);
}

}

#endif
