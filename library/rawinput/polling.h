// Handing out events, and noticing a mouse that has gone.
#ifndef KESTRAPOD_RAWINPUT_POLLING_H
#define KESTRAPOD_RAWINPUT_POLLING_H

#include <stdint.h>

#include "kestrapod.h"

namespace rawinput {

// The slot the last unplug probe looked at; survives stop and start.
extern uint32_t probe_cursor;

// The oldest waiting event; when none waits, the capture window's pending
// messages are dispatched first, and then one mouse is probed for removal.
int32_t next_event(InputEvent &event);

// As next_event, but when none waits it sleeps on the thread's raw input
// until an event comes or `timeout_ms` have passed (negative: no limit).
int32_t wait_event(InputEvent &event, int32_t timeout_ms);

}

#endif
