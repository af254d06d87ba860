// The monotonic clock the back end's time limits are kept on, in
// nanoseconds: the one the shared wait is given.
#ifndef KESTRAPOD_X11_CLOCK_H
#define KESTRAPOD_X11_CLOCK_H

#include <stdint.h>

#include "common/monotonic_clock.h"

namespace kestrapod::x11 {

constexpr uint64_t ns_per_ms = 1000000;

inline uint64_t now_ns() { return read_monotonic_clock(); }

// Whole milliseconds until `deadline`, rounded up so that a sleep of that
// long never ends before it; 0 once it has passed.
inline int ms_until(uint64_t deadline)
{
    const uint64_t now = now_ns();
    return now >= deadline ? 0 : static_cast<int>((deadline - now + ns_per_ms - 1) / ns_per_ms);
}

}

#endif
