// XInput 2 raw events and hierarchy changes into events.
#ifndef KESTRAPOD_X11_TRANSLATE_H
#define KESTRAPOD_X11_TRANSLATE_H

#include "platform.h"

namespace kestrapod::x11 {

// Appends the event's 0 or more events when it comes from a mouse in the
// device table. Every raw event comes twice, from the slave and from its
// master; only the slave is in the table.
void translate_raw_event(const XIRawEvent &raw);

// A mouse removed or disabled is reported lost, once; a mouse added or
// enabled is taken into the table (see device_arrived).
void translate_hierarchy_event(const XIHierarchyEvent &event);

}

#endif
