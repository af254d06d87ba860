// Records from the kernel into events. A report's events come out when its
// SYN_REPORT comes, in the order every back end gives them: x, y, button
// changes (left to fifth), wheel steps; stamped with the SYN_REPORT's time
// and, when it gives any, the next report number. SYN_DROPPED (the kernel's
// buffer overflowed) is told to the caller as an EventsDropped without a
// count; the rest of the broken report is dropped, and at the next
// SYN_REPORT every button whose state differs from what the caller was last
// told is reported, so that no release is lost and no button sticks.
#ifndef KESTRAPOD_EVDEV_TRANSLATE_H
#define KESTRAPOD_EVDEV_TRANSLATE_H

#include <stdint.h>

#include "common/event_ring.h"
#include "state.h"

namespace kestrapod::evdev {

// A report gives at most this many wheel steps: far more than a wheel turns
// between two reports, and few enough that every report fits into the ring.
// The steps beyond are told as one EventsDropped with their count.
constexpr int32_t max_wheel_steps = 64;

// Translates `records` of mouse `index`, read at `read_us` on the library's
// clock, in order and returns how many it took: all, or fewer when the
// events of the next report would not fit into the ring; the rest are to be
// translated once the caller took events.
int translate_records(int32_t index, const input_event *records, int count, int64_t read_us);

// A mouse taken in: nothing gathered, and the caller not told of any button
// pressed; its buttons and position as the node says now.
void begin_reports(Mouse &mouse);

}

#endif
