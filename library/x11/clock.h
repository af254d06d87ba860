// The monotonic clock the back end's time limits are kept on, in
// nanoseconds.
#ifndef KESTRAPOD_X11_CLOCK_H
#define KESTRAPOD_X11_CLOCK_H

#include <stdint.h>
#include <time.h>

namespace kestrapod::x11 {

constexpr uint64_t ns_per_ms = 1000000;

inline uint64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 * ns_per_ms + static_cast<uint64_t>(t.tv_nsec);
}

// Whole milliseconds until `deadline`, rounded up so that a sleep of that
// long never ends before it; 0 once it has passed.
inline int ms_until(uint64_t deadline)
{
    const uint64_t now = now_ns();
    return now >= deadline ? 0 : static_cast<int>((deadline - now + ns_per_ms - 1) / ns_per_ms);
}

// Whole milliseconds since a reading, rounded down, so that a wait woken by
// other input never ends before its time: whole milliseconds on both
// readings would end it up to one early.
inline uint32_t ms_since(uint64_t reading)
{
    const uint64_t ms = (now_ns() - reading) / ns_per_ms;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

}

#endif
