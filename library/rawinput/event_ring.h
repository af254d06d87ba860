// Events between translation and the caller, and the lock that guards them.
#ifndef KESTRAPOD_RAWINPUT_EVENT_RING_H
#define KESTRAPOD_RAWINPUT_EVENT_RING_H

#include <stdint.h>

#include "kestrapod.h"
#include "platform.h"

namespace rawinput {

constexpr int32_t ring_slots = 1024;

// Empty when the indexes are equal; one slot always stays free, so at most
// ring_slots - 1 events wait.
struct EventRing {
    InputEvent slots[ring_slots];
    int32_t read;
    int32_t write;
};

extern EventRing event_ring;
extern CRITICAL_SECTION ring_lock;

static_assert((ring_slots & (ring_slots - 1)) == 0, "the ring wraps by masking");

inline int32_t advance_ring_index(int32_t index) { return (index + 1) & (ring_slots - 1); }

// Clears every slot and both indexes; takes no lock.
void reset_ring();

// Push and pop run once per event; they are defined here so that they
// compile into their callers.

// Appends a copy of `event`, dropping the oldest when full. The caller holds
// the ring lock.
inline void push_event(const InputEvent &event)
{
    event_ring.slots[event_ring.write] = event;
    event_ring.write = advance_ring_index(event_ring.write);
    if (event_ring.write == event_ring.read)
        event_ring.read = advance_ring_index(event_ring.read);
}

// Moves the oldest event into `event` and returns 1, or returns 0 and leaves
// `event` untouched. The caller holds the ring lock.
inline int pop_event(InputEvent &event)
{
    if (event_ring.read == event_ring.write)
        return 0;
    event = event_ring.slots[event_ring.read];
    event_ring.read = advance_ring_index(event_ring.read);
    return 1;
}

}

#endif
