/*
 * Makes room in a full ring by giving up input, and keeps the account of what was lost.
 * push_out_oldest_input counts the event against its mouse and marks the gap; once reading reaches
 * that slot, take_event calls take_loss until the counts are used up. Both work on the shared ring
 * without locking it themselves.
 */
#include "event_ring.h"

#include <string.h>

namespace kestrapod {

EventRing event_ring;

namespace {

int32_t previous_ring_index(int32_t index) { return (index - 1) & (ring_slots - 1); }

}

void reset_ring()
{
    // The memset clears the lock pointer too, so it is put back afterwards.
    const RingLock *lock = event_ring.lock;
    memset(&event_ring, 0, sizeof event_ring);
    event_ring.lock = lock;
}

void push_out_oldest_input()
{
    int32_t oldest = event_ring.read;
    while (oldest != event_ring.write && is_notice(event_ring.slots[oldest].kind))
        oldest = advance_ring_index(oldest);
    if (oldest == event_ring.write) {
        // The gap must move along with read, or reading would start past it and not meet it.
        const bool gap_here = event_ring.gap_open && event_ring.gap == event_ring.read;
        event_ring.read = advance_ring_index(event_ring.read);
        if (gap_here)
            event_ring.gap = event_ring.read;
        return;
    }
    const int32_t device = event_ring.slots[oldest].device;
    event_ring.drop_time_us = event_ring.stamps[oldest].time_us;
    // Copies from the back so that no notice is overwritten before it has moved: with read 5 and
    // oldest 7, slot 6 goes to 7 and 5 to 6; then read becomes 6 and the gap 8.
    for (int32_t at = oldest; at != event_ring.read; at = previous_ring_index(at)) {
        event_ring.slots[at] = event_ring.slots[previous_ring_index(at)];
        event_ring.stamps[at] = event_ring.stamps[previous_ring_index(at)];
    }
    event_ring.read = advance_ring_index(event_ring.read);
    if (device >= 0 && device < max_devices)
        ++event_ring.dropped[device];
    // Notices the gap already held stay before it: the loss is told where
    // the input now missing last was.
    event_ring.gap_open = true;
    event_ring.gap = advance_ring_index(oldest);
}

int take_loss(InputEvent &event, EventStamp *stamp)
{
    for (int32_t device = 0; device < max_devices; ++device) {
        const uint32_t lost = event_ring.dropped[device];
        if (!lost)
            continue;
        // Cleared so that the next call goes on to another mouse.
        event_ring.dropped[device] = 0;
        event.kind = EventsDropped;
        event.device = device;
        event.amount = lost > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lost);
        if (stamp)
            *stamp = {event_ring.drop_time_us, 0, 0};
        return 1;
    }
    event_ring.gap_open = false;
    return 0;
}

}
