// When the system had the message being handled: its time on the tick
// count's clock, which wraps every 49.7 days, made a 64-bit reading.
#ifndef KESTRAPOD_RAWINPUT_MESSAGE_TIME_H
#define KESTRAPOD_RAWINPUT_MESSAGE_TIME_H

#include <stdint.h>

#include "platform.h"

namespace kestrapod::rawinput {

// The tick count's laps, as the back end has seen them.
struct TickLaps {
    DWORD last_tick; // the latest tick count read here
    uint32_t laps;   // wraps seen before it
};

// The time of the thread's latest retrieved message (the one being
// dispatched, or the caller's own WM_INPUT), in microseconds: its
// milliseconds widened against the tick count now, which counts a wrap
// each time it is found below its last reading. A wrap goes uncounted only
// when nothing reads the clock here for a whole lap.
int64_t message_time_us();

}

#endif
