// The record every back end fills, and the slot table the front end chooses from.
#ifndef KESTRAPOD_BACKEND_H
#define KESTRAPOD_BACKEND_H

#include "common/event_ring.h"
#include "kestrapod.h"

namespace kestrapod {

struct Backend {
    int32_t (*start)();
    void (*stop)();
    const char *(*device_label)(uint32_t index);
    // The stamp is null for the plain calls.
    int32_t (*next_event)(InputEvent &event, EventStamp *stamp);
    int32_t (*wait_event)(InputEvent &event, EventStamp *stamp, int32_t timeout_ms);
    // Null for a back end without raw input.
    int32_t (*handle_raw_input)(void *raw_input);
    int32_t (*device_info)(uint32_t index, KestrapodDeviceInfo &info);
};

// Tried in order by KestrapodStart. Each slot refers to a variable that holds
// a back end or null.
constexpr int backend_slot_count = 4;
extern const Backend *const *const backend_slots[backend_slot_count];
// The name KESTRAPOD_BACKEND gives each slot's back end; several slots may
// share one.
extern const char *const backend_slot_names[backend_slot_count];

}

#endif
