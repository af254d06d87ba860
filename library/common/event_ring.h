// Events between a back end's translation and the caller. One ring serves
// whichever back end runs; a back end that may take input on another thread
// than the caller's guards it with a lock of its own.
#ifndef KESTRAPOD_COMMON_EVENT_RING_H
#define KESTRAPOD_COMMON_EVENT_RING_H

#include <stdint.h>

#include "kestrapod.h"

namespace kestrapod {

constexpr int32_t ring_slots = 1024;

// A back end's lock around the ring, taken by the back end's own code and,
// through this record, by the core's.
struct RingLock {
    void (*take)();
    void (*release)();
};

// Empty when the indexes are equal; one slot always stays free, so at most
// ring_slots - 1 events wait.
struct EventRing {
    InputEvent slots[ring_slots];
    int32_t read;
    int32_t write;
    const RingLock *lock; // null for a back end that needs none
};

extern EventRing event_ring;

static_assert((ring_slots & (ring_slots - 1)) == 0, "the ring wraps by masking");

inline int32_t advance_ring_index(int32_t index) { return (index + 1) & (ring_slots - 1); }

// Clears every slot and both indexes; the lock stays.
void reset_ring();

// Push, pop and take run once per event; they are defined here so that they
// compile into their callers. Push and pop take no lock: the caller holds it.

// Appends a copy of `event`, dropping the oldest when full.
inline void push_event(const InputEvent &event)
{
    event_ring.slots[event_ring.write] = event;
    event_ring.write = advance_ring_index(event_ring.write);
    if (event_ring.write == event_ring.read)
        event_ring.read = advance_ring_index(event_ring.read);
}

// Appends an event with these fields and 0 in the reserved ones, which
// would otherwise carry whatever the stack held.
inline void push_event(int32_t kind, int32_t device, int32_t control, int32_t amount)
{
    InputEvent event;
    event.kind = kind;
    event.device = device;
    event.control = control;
    event.amount = amount;
    event.reserved_a = 0;
    event.reserved_b = 0;
    push_event(event);
}

// Moves the oldest event into `event` and returns 1, or returns 0 and leaves
// `event` untouched.
inline int pop_event(InputEvent &event)
{
    if (event_ring.read == event_ring.write)
        return 0;
    event = event_ring.slots[event_ring.read];
    event_ring.read = advance_ring_index(event_ring.read);
    return 1;
}

inline void hold_ring()
{
    if (event_ring.lock)
        event_ring.lock->take();
}

inline void release_ring()
{
    if (event_ring.lock)
        event_ring.lock->release();
}

// The oldest event for the caller, under the ring's lock, as pop_event; but
// a notice about a device itself (DeviceLost, DeviceAdded) writes only kind
// and device: the rest of the caller's record keeps what it held.
inline int take_event(InputEvent &event)
{
    InputEvent oldest;
    hold_ring();
    const int popped = pop_event(oldest);
    release_ring();
    if (!popped)
        return 0;
    if (oldest.kind == DeviceLost || oldest.kind == DeviceAdded) {
        event.kind = oldest.kind;
        event.device = oldest.device;
    } else {
        event = oldest;
    }
    return 1;
}

}

#endif
