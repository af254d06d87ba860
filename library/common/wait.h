// Waiting for an event against a deadline, the same for every back end: the
// back end gives its clock, its sleep in the system and its poll.
#ifndef KESTRAPOD_COMMON_WAIT_H
#define KESTRAPOD_COMMON_WAIT_H

#include <stdint.h>

#include "event_ring.h"
#include "kestrapod.h"

namespace kestrapod {

// How a sleep in the system ended.
enum class Woken {
    maybe, // something came, or the sleep ended early: look, then sleep on for the rest
    done,  // the system's own time-out, or nothing more can come: look once more, then end
    failed // end at once with nothing
};

struct Waiter {
    // The back end's poll, as KestrapodNextEvent.
    int32_t (*next_event)(InputEvent &event, EventStamp *stamp);
    // A reading of the back end's clock, and the whole milliseconds since
    // one, rounded down, so that a wait never ends before its time.
    uint64_t (*clock)();
    uint32_t (*ms_since)(uint64_t reading);
    // Sleeps until input may have come or `timeout_ms` have passed
    // (negative: no limit).
    Woken (*sleep)(int32_t timeout_ms);
};

// As the poll, but when nothing waits it sleeps until an event comes or
// `timeout_ms` have passed (negative: no limit; 0: the poll alone).
int32_t wait_for_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms, const Waiter &waiter);

}

#endif
