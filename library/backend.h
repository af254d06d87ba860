// The record every back end fills, and the slot table the front end chooses from.
#ifndef KESTRAPOD_BACKEND_H
#define KESTRAPOD_BACKEND_H

#include "kestrapod.h"

namespace kestrapod {

struct Backend {
    int32_t (*start)();
    void (*stop)();
    const char *(*device_label)(uint32_t index);
    int32_t (*next_event)(InputEvent &event);
    int32_t (*wait_event)(InputEvent &event, int32_t timeout_ms);
};

// Tried in order by KestrapodStart. Each slot refers to a variable that holds
// a back end or null.
constexpr int backend_slot_count = 4;
extern const Backend *const *const backend_slots[backend_slot_count];

}

#endif
