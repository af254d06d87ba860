/*
 * Queues events first in, first out between two indices that are equal when it is empty; nothing
 * here takes ring_lock.
 */
#include "event_ring.h"

#include <string.h>

namespace rawinput {

EventRing event_ring;
CRITICAL_SECTION ring_lock;

namespace {

int32_t advance(int32_t index) { return (index + 1) & (ring_slots - 1); }

static_assert((ring_slots & (ring_slots - 1)) == 0, "the ring wraps by masking");

}

void reset_ring()
{
    memset(event_ring.slots, 0, sizeof event_ring.slots);
    event_ring.write = 0;
    event_ring.read = 0;
}

void push_event(const InputEvent &event)
{
    event_ring.slots[event_ring.write] = event;
    event_ring.write = advance(event_ring.write);
    // Meeting the read index would look empty, so the oldest event is dropped; at most ring_slots
    // - 1 events wait.
    if (event_ring.write == event_ring.read)
        event_ring.read = advance(event_ring.read);
}

int pop_event(InputEvent &event)
{
    if (event_ring.read == event_ring.write)
        return 0;
    event = event_ring.slots[event_ring.read];
    event_ring.read = advance(event_ring.read);
    return 1;
}

}
