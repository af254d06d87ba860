// The shared event ring as this back end uses it, and the critical section
// that guards it while the back end runs.
#ifndef KESTRAPOD_RAWINPUT_EVENT_RING_H
#define KESTRAPOD_RAWINPUT_EVENT_RING_H

#include "common/event_ring.h"
#include "platform.h"

namespace rawinput {

using kestrapod::advance_ring_index;
using kestrapod::event_ring;
using kestrapod::EventRing;
using kestrapod::pop_event;
using kestrapod::pop_event_for_caller;
using kestrapod::push_event;
using kestrapod::reset_ring;
using kestrapod::ring_slots;

// Taken around every push and pop; made by the capture window's set-up.
extern CRITICAL_SECTION ring_lock;

}

#endif
