// XInput 2 raw events and hierarchy changes, as XCB hands them out, into
// events.
#ifndef KESTRAPOD_X11_TRANSLATE_H
#define KESTRAPOD_X11_TRANSLATE_H

#include "platform.h"

namespace kestrapod::x11 {

// Appends the raw event's 0 or more events when it comes from a mouse in the
// device table. Every raw event comes twice, from the slave and from its
// master; only the slave is in the table. An event whose contents do not
// fit its length gives nothing.
void translate_raw_event(const xcb_generic_event_t *event);

// A mouse removed or disabled is reported lost, once; a device added or
// enabled is asked about (see device_arrived). The server lists every
// device in each such event, flagging those that changed.
void translate_hierarchy_event(const xcb_generic_event_t *event);

}

#endif
