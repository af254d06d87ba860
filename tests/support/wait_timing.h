// Timing a wait in the tests of a simulated system: the clock, the time
// passed, the slack a loaded machine may add, and input made on another
// thread while the test's thread waits.
#ifndef KESTRAPOD_TESTS_SUPPORT_WAIT_TIMING_H
#define KESTRAPOD_TESTS_SUPPORT_WAIT_TIMING_H

#include <chrono>
#include <thread>

namespace wait_timing {

using Clock = std::chrono::steady_clock;

// What a loaded two-core machine may add to a wake-up, and still pass.
constexpr auto slack = std::chrono::milliseconds(300);

inline long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Runs `make` on another thread after `delay`, while the caller waits.
template <typename Make> std::thread later(std::chrono::milliseconds delay, Make make)
{
    return std::thread([=] {
        std::this_thread::sleep_for(delay);
        make();
    });
}

}

#endif
