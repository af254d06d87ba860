// Handing out events, read from the back end's connection as they are needed.
#ifndef KESTRAPOD_X11_POLLING_H
#define KESTRAPOD_X11_POLLING_H

#include <stdint.h>

#include "kestrapod.h"
#include "platform.h"

namespace x11 {

// The oldest waiting event; when none waits, what the server has already
// sent is read without blocking and translated first.
int32_t next_event(InputEvent &event);

// Translates every event already received on the connection, without
// waiting for more.
void read_connection();

// Translates one event of the connection; others than XInput's are ignored.
void handle_event(XEvent &event);

}

#endif
