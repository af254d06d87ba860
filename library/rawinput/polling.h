// Handing out events, and noticing a mouse that has gone.
#ifndef KESTRAPOD_RAWINPUT_POLLING_H
#define KESTRAPOD_RAWINPUT_POLLING_H

#include <stdint.h>

#include "common/event_ring.h"
#include "kestrapod.h"
#include "platform.h"

namespace kestrapod::rawinput {

// The oldest waiting event; when none waits, the capture window's pending
// messages are dispatched first, and then one mouse is probed for removal.
int32_t next_event(InputEvent &event, EventStamp *stamp);

// A device the system says has gone: its mouse, when still in the table, is
// lost and one DeviceLost is queued. The probe's own finding and this one
// report each loss once between them.
void device_removed(HANDLE device);

// As next_event, but when none waits it sleeps on the thread's raw input and
// posted messages until an event comes or `timeout_ms` have passed
// (negative: no limit), polling again at least every wait_slice_ms.
int32_t wait_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms);

}

#endif
