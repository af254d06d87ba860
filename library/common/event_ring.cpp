#include "event_ring.h"

#include <string.h>

namespace kestrapod {

EventRing event_ring;

namespace {

int32_t previous_ring_index(int32_t index) { return (index - 1) & (ring_slots - 1); }

// Hands out the loss of one mouse told at the gap, the lowest index first;
// the gap closes with the last. Returns 0 when none is left.
int take_loss(KestrapodTimedEvent &event)
{
    for (int32_t device = 0; device < max_devices; ++device) {
        const uint32_t lost = event_ring.dropped[device];
        if (!lost)
            continue;
        event_ring.dropped[device] = 0;
        event.event.kind = EventsDropped;
        event.event.device = device;
        event.event.amount = lost > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lost);
        event.time_us = event_ring.drop_time_us;
        event.report = 0;
        event.wheel_delta = 0;
        return 1;
    }
    event_ring.gap_open = false;
    return 0;
}

}

void reset_ring()
{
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
        const bool gap_here = event_ring.gap_open && event_ring.gap == event_ring.read;
        event_ring.read = advance_ring_index(event_ring.read);
        if (gap_here)
            event_ring.gap = event_ring.read;
        return;
    }
    const int32_t device = event_ring.slots[oldest].device;
    event_ring.drop_time_us = event_ring.stamps[oldest].time_us;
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

int take_event(KestrapodTimedEvent &event)
{
    hold_ring();
    if (event_ring.gap_open && event_ring.read == event_ring.gap && take_loss(event)) {
        release_ring();
        return 1;
    }
    if (event_ring.read == event_ring.write) {
        release_ring();
        return 0;
    }
    const InputEvent &oldest = event_ring.slots[event_ring.read];
    const EventStamp &stamp = event_ring.stamps[event_ring.read];
    if (oldest.kind == DeviceLost || oldest.kind == DeviceAdded) {
        event.event.kind = oldest.kind;
        event.event.device = oldest.device;
    } else if (oldest.kind == EventsDropped) {
        event.event.kind = oldest.kind;
        event.event.device = oldest.device;
        event.event.amount = oldest.amount;
    } else {
        event.event = oldest;
    }
    event.time_us = stamp.time_us;
    event.report = stamp.report;
    event.wheel_delta = stamp.wheel_delta;
    event_ring.read = advance_ring_index(event_ring.read);
    release_ring();
    return 1;
}

int take_event(InputEvent &event)
{
    KestrapodTimedEvent timed;
    timed.event = event;
    if (!take_event(timed))
        return 0;
    event = timed.event;
    return 1;
}

}
