// Handing out events, read from the back end's connection as they are
// needed, and what happens when the connection breaks.
#ifndef KESTRAPOD_X11_POLLING_H
#define KESTRAPOD_X11_POLLING_H

#include <stdint.h>

#include "kestrapod.h"

namespace kestrapod::x11 {

// The oldest waiting event; when none waits, what the server has already
// sent is read without blocking and translated first, as far as the ring
// has room for it.
int32_t next_event(KestrapodTimedEvent &event);

// As next_event, but when none waits it sleeps on the connection until an
// event of a mouse comes or `timeout_ms` have passed (negative: no limit).
int32_t wait_event(KestrapodTimedEvent &event, int32_t timeout_ms);

// Frees the event and the answer taken from XCB ahead of their turn, as at stop.
void forget_taken();

}

#endif
