// An event as the timed read gives it, compared whole and printed readably
// when a comparison fails; all the events waiting, read timed; and the
// monotonic clock as the timed read gives its times.
#pragma once

#include <time.h>

#include <ostream>
#include <vector>

#include "kestrapod.h"
#include "recorded_event.h"

namespace timed_event {

struct Timed {
    recorded::Event event;
    int64_t time_us;
    uint32_t report;
    int32_t wheel_delta;
    bool operator==(const Timed &o) const
    {
        return event == o.event && time_us == o.time_us && report == o.report && wheel_delta == o.wheel_delta;
    }
};

// Microseconds of CLOCK_MONOTONIC now, rounded down as the kernel's times.
inline int64_t monotonic_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

inline Timed of(const KestrapodTimedEvent &e) { return {recorded::of(e.event), e.time_us, e.report, e.wheel_delta}; }

// Everything KestrapodNextTimedEvent hands out until it reports nothing,
// each into a zeroed record, so a notice reads 0 beyond what it writes.
inline std::vector<Timed> drain()
{
    std::vector<Timed> events;
    KestrapodTimedEvent e = {};
    while ((e = KestrapodTimedEvent{}, KestrapodNextTimedEvent(&e)))
        events.push_back(of(e));
    return events;
}

inline std::ostream &operator<<(std::ostream &out, const Timed &e)
{
    return out << "{" << e.event << ", time " << e.time_us << " us, report " << e.report << ", wheel "
               << e.wheel_delta << "}";
}

}
