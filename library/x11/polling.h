// Handing out events, read from the back end's connection as they are
// needed, and what happens when the connection breaks.
#ifndef KESTRAPOD_X11_POLLING_H
#define KESTRAPOD_X11_POLLING_H

#include <stdint.h>

#include "common/event_ring.h"
#include "kestrapod.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::x11 {

// Free slots the ring must have before one more event is taken from XCB:
// what a raw event gives, above the reserve for a DeviceLost of every
// mouse, which is all a hierarchy change gives at once. A raw event's wheel
// steps beyond the first go as far as the reserve; the rest is told dropped.
constexpr int32_t event_room = notice_reserve + raw_event_yield;
// And before an answer is taken: a mouse it takes gives its DeviceAdded, an
// EventsDropped for held events that went for newer ones, and its held
// events.
constexpr int32_t answer_room = notice_reserve + 2 + max_parked * raw_event_yield;
static_assert(answer_room < ring_slots, "an empty ring takes any answer");

// The oldest waiting event; when none waits, what the server has already
// sent is read without blocking and translated first, as far as the ring
// has room for it.
int32_t next_event(InputEvent &event, EventStamp *stamp);

// As next_event, but when none waits it sleeps on the connection until an
// event of a mouse comes or `timeout_ms` have passed (negative: no limit).
int32_t wait_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms);

// Frees the event and the answer taken from XCB ahead of their turn, as at stop.
void forget_taken();

}

#endif
