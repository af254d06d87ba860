// The monotonic clock the back end's time limits are kept on.
#ifndef KESTRAPOD_X11_CLOCK_H
#define KESTRAPOD_X11_CLOCK_H

#include <stdint.h>
#include <time.h>

namespace x11 {

constexpr int64_t ns_per_ms = 1000000;

inline int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 * ns_per_ms + t.tv_nsec;
}

// Whole milliseconds until `deadline`, rounded up so that a sleep of that
// long never ends before it; 0 once it has passed.
inline int ms_until(int64_t deadline)
{
    const int64_t left = deadline - now_ns();
    return left <= 0 ? 0 : static_cast<int>((left + ns_per_ms - 1) / ns_per_ms);
}

}

#endif
