// Handing out events, read from the mice's nodes as they are needed, and
// waiting in poll on every mouse and the directory's watch.
#ifndef KESTRAPOD_EVDEV_POLLING_H
#define KESTRAPOD_EVDEV_POLLING_H

#include <stdint.h>

#include "common/event_ring.h"
#include "kestrapod.h"

namespace kestrapod::evdev {

// The oldest waiting event; when none waits, what the mice and the
// directory have ready is read without blocking and translated first.
int32_t next_event(InputEvent &event, EventStamp *stamp);

// As next_event, but when none waits it sleeps in poll until an event
// comes or `timeout_ms` have passed (negative: no limit).
int32_t wait_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms);

// Looks at every present mouse and the watch, sleeping up to `timeout_ms`
// (0: not at all, negative: no limit) until one is ready, and translates
// what is ready as far as the ring has room. What poll returned.
int gather(int timeout_ms);

}

#endif
