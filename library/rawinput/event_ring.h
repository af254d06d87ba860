// Events between translation and the caller, and the lock that guards them.
#ifndef KESTRAPOD_RAWINPUT_EVENT_RING_H
#define KESTRAPOD_RAWINPUT_EVENT_RING_H

#include <stdint.h>

#include "kestrapod.h"
#include "platform.h"

namespace rawinput {

constexpr int32_t ring_slots = 1024;

// Empty when the indexes are equal; one slot always stays free, so at most
// ring_slots - 1 events wait.
struct EventRing {
    InputEvent slots[ring_slots];
    int32_t read;
    int32_t write;
};

extern EventRing event_ring;
extern CRITICAL_SECTION ring_lock;

// Clears every slot and both indexes; takes no lock.
void reset_ring();

// Appends a copy of `event`, dropping the oldest when full. The caller holds
// the ring lock.
void push_event(const InputEvent &event);

// Moves the oldest event into `event` and returns 1, or returns 0 and leaves
// `event` untouched. The caller holds the ring lock.
int pop_event(InputEvent &event);

}

#endif
