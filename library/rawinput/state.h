// Everything the raw-input back end keeps between calls, in one record, so
// that a fresh process's state (for the tests, the fuzz harness) is one
// assignment. The shared device table and ring live in the core, the bound
// system functions in the entry-point table.
#ifndef KESTRAPOD_RAWINPUT_STATE_H
#define KESTRAPOD_RAWINPUT_STATE_H

#include <stdint.h>

#include "common/device_table.h"
#include "common/event_ring.h"
#include "message_time.h"
#include "platform.h"
#include "registration.h"

namespace kestrapod::rawinput {

// Real device names are well below this; a longer one is not kept, and its
// mouse is then never known again.
constexpr uint32_t identity_name_size = 256;

// What tells a mouse again when it comes back under a new handle.
struct DeviceIdentity {
    char name[identity_name_size]; // the system's device name; empty when not kept
};

struct State {
    HWND capture_window;        // null when there is no window
    ATOM capture_class;         // 0 when no class is registered
    CRITICAL_SECTION ring_lock; // taken around every push and pop; made by the capture window's set-up
    MiceRegistration registration;   // the process's one for mice, as shared with the caller
    uint32_t probe_cursor;                  // the slot the last unplug probe looked at; survives stop and start
    DeviceIdentity identities[max_devices]; // beside device_table.slots, index for index
    TickLaps tick_laps;                     // for the messages' times; survives stop and start
};

extern State state;

// The ring lock, as the core takes it.
extern const RingLock ring_lock_calls;

}

#endif
