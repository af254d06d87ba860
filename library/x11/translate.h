// XInput 2 raw events and hierarchy changes, as XCB hands them out, into
// events.
#ifndef KESTRAPOD_X11_TRANSLATE_H
#define KESTRAPOD_X11_TRANSLATE_H

#include <stdint.h>

#include "common/device_table.h"
#include "platform.h"

namespace kestrapod::x11 {

// The most events one raw event gives but for wheel steps beyond the
// first: x, y and a step, or a button.
constexpr int32_t raw_event_yield = 3;

// Ring slots the translation keeps free for a DeviceLost of every mouse,
// which a hierarchy change or a broken connection gives at once, never
// pushing out input.
constexpr int32_t notice_reserve = max_devices;

// Appends the raw event's 0 or more events when it comes from a mouse in the
// device table, as one report at the event's server time. Every raw event
// comes twice, from the slave and from its master; only the slave is in the
// table. An event whose contents do not fit its length gives nothing. Wheel
// steps go only as far as they leave `keep` slots of the ring free (at
// least raw_event_yield must be free above `keep`); the steps beyond are
// told as one EventsDropped.
void translate_raw_event(const xcb_generic_event_t *event, int32_t keep);

// A mouse removed or disabled is reported lost, once; a device added or
// enabled is asked about (see device_arrived). The server lists every
// device in each such event, flagging those that changed.
void translate_hierarchy_event(const xcb_generic_event_t *event);

// Forgets the server times seen, as at start.
void reset_server_time();

}

#endif
