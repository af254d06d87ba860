/*
 * Measures elapsed time on CLOCK_MONOTONIC, which setting the wall clock does not move.
 */
#include "monotonic_clock.h"

#include <time.h>

namespace kestrapod {

namespace {

constexpr uint64_t ns_per_ms = 1000000;

}

uint64_t read_monotonic_clock()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 * ns_per_ms + static_cast<uint64_t>(t.tv_nsec);
}

uint32_t ms_since(uint64_t reading)
{
    const uint64_t ms = (read_monotonic_clock() - reading) / ns_per_ms;
    // Beyond about 49.7 days the result stays at UINT32_MAX instead of wrapping to a small number.
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

}
