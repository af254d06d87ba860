// Events between a back end's translation and the caller. One ring serves
// whichever back end runs; a back end that may take input on another thread
// than the caller's guards it with a lock of its own.
#ifndef KESTRAPOD_COMMON_EVENT_RING_H
#define KESTRAPOD_COMMON_EVENT_RING_H

#include <stdint.h>

#include "device_table.h"
#include "kestrapod.h"

namespace kestrapod {

constexpr int32_t ring_slots = 1024;

// A back end's lock around the ring, taken by the back end's own code and,
// through this record, by the core's.
struct RingLock {
    void (*take)();
    void (*release)();
};

// When and in which report the system had an event: the timed calls' fields
// beside the event.
struct EventStamp {
    int64_t time_us;
    uint32_t report;     // 0 for a notice
    int32_t wheel_delta; // 0 but for a wheel step
};

// Empty when the indexes are equal; one slot always stays free, so at most
// ring_slots - 1 events wait. Each slot's stamp is in `stamps` at the same
// place.
struct EventRing {
    InputEvent slots[ring_slots];
    EventStamp stamps[ring_slots];
    int32_t read;
    int32_t write;
    const RingLock *lock; // null for a back end that needs none
    // The report being pushed: its time and number; `report_count` numbers
    // the reports since the ring was reset.
    int64_t report_time_us;
    uint32_t report_count;
    // Input that a full ring pushed out, per mouse, to be told before the
    // event in slot `gap` when `gap_open`.
    uint32_t dropped[max_devices];
    int64_t drop_time_us; // the time of the input pushed out last
    bool gap_open;
    int32_t gap;
};

extern EventRing event_ring;

static_assert((ring_slots & (ring_slots - 1)) == 0, "the ring wraps by masking");

inline int32_t advance_ring_index(int32_t index) { return (index + 1) & (ring_slots - 1); }

// Clears every slot, both indexes, the report count and the losses; the lock stays.
void reset_ring();

// Free slots: how many events may still be pushed before the oldest go.
inline int32_t ring_room()
{
    return ring_slots - 1 - ((event_ring.write - event_ring.read) & (ring_slots - 1));
}

// A notice about a mouse rather than its input; a full ring never pushes one out.
inline bool is_notice(int32_t kind) { return kind == DeviceLost || kind == DeviceAdded || kind == EventsDropped; }

// Makes room in a full ring for one more event. Pushes out the oldest
// input, moving the notices before it up by one so that their order stays,
// and counts it against its mouse; the caller is told before the event that
// followed it. A ring of notices alone loses its oldest.
void push_out_oldest_input();

// Push, pop and take run once per event; they are defined here so that they
// compile into their callers. Push and pop take no lock: the caller holds it.

// The events pushed from now on belong to a new report, which the system had
// at `time_us`.
inline void begin_report(int64_t time_us)
{
    event_ring.report_time_us = time_us;
    ++event_ring.report_count;
}

// Appends a copy of `event`, stamped with the report being pushed (a notice
// with report 0); a full ring first pushes out its oldest input.
inline void push_event(const InputEvent &event, int32_t wheel_delta = 0)
{
    if (ring_room() == 0)
        push_out_oldest_input();
    const bool notice = is_notice(event.kind);
    event_ring.slots[event_ring.write] = event;
    event_ring.stamps[event_ring.write] = {event_ring.report_time_us, notice ? 0 : event_ring.report_count,
                                           wheel_delta};
    event_ring.write = advance_ring_index(event_ring.write);
}

// Appends an event with these fields and 0 in the reserved ones, which
// would otherwise carry whatever the stack held.
inline void push_event(int32_t kind, int32_t device, int32_t control, int32_t amount, int32_t wheel_delta = 0)
{
    InputEvent event;
    event.kind = kind;
    event.device = device;
    event.control = control;
    event.amount = amount;
    event.reserved_a = 0;
    event.reserved_b = 0;
    push_event(event, wheel_delta);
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

// Hands out, at the gap, the loss of one mouse, the lowest index first;
// the gap closes with the last. Returns 0 when none is left. The caller
// holds the lock.
int take_loss(InputEvent &event, EventStamp *stamp);

// The oldest event for the caller, under the ring's lock, and its stamp when
// `stamp` is not null (the plain calls leave it): before the event that
// followed input a full ring pushed out, one EventsDropped per mouse that
// lost some. A notice writes only what its kind says (kind and device; and
// amount for EventsDropped): the rest of the caller's record keeps what it
// held.
inline int take_event(InputEvent &event, EventStamp *stamp)
{
    hold_ring();
    const int32_t read = event_ring.read;
    if (event_ring.gap_open && read == event_ring.gap && take_loss(event, stamp)) {
        release_ring();
        return 1;
    }
    if (read == event_ring.write) {
        release_ring();
        return 0;
    }
    const InputEvent &oldest = event_ring.slots[read];
    if (!is_notice(oldest.kind)) {
        event = oldest;
    } else {
        event.kind = oldest.kind;
        event.device = oldest.device;
        if (oldest.kind == EventsDropped)
            event.amount = oldest.amount;
    }
    if (stamp)
        *stamp = event_ring.stamps[read];
    event_ring.read = advance_ring_index(read);
    release_ring();
    return 1;
}

// A stamp's fields into a timed record.
inline void copy_stamp(KestrapodTimedEvent &event, const EventStamp &stamp)
{
    event.time_us = stamp.time_us;
    event.report = stamp.report;
    event.wheel_delta = stamp.wheel_delta;
}

// The same without the stamp, and for a timed record.
inline int take_event(InputEvent &event) { return take_event(event, nullptr); }

inline int take_event(KestrapodTimedEvent &event)
{
    EventStamp stamp;
    if (!take_event(event.event, &stamp))
        return 0;
    copy_stamp(event, stamp);
    return 1;
}

}

#endif
