// Start and stop of the raw-input back end.
#include "backend.h"

#include "capture_window.h"
#include "common/device_table.h"
#include "common/report.h"
#include "discovery.h"
#include "entry_points.h"
#include "polling.h"
#include "registration.h"
#include "state.h"

namespace kestrapod::rawinput {

State state;

namespace {

void take_ring_lock() { entry_points.EnterCriticalSection(&state.ring_lock); }
void release_ring_lock() { entry_points.LeaveCriticalSection(&state.ring_lock); }

void stop()
{
    end_registration();
    cleanup_capture_window();
    clear_device_list();
    entry_points.DeleteCriticalSection(&state.ring_lock);
}

// A failed set-up undoes what it made; a failed binding or an empty device
// list made nothing.
int set_up()
{
    if (!bind_entry_points() || !enumerate_devices())
        return 0;
    if (!setup_capture_window()) {
        cleanup_capture_window();
        return 0;
    }
    return 1;
}

int32_t start() { return start_backend(set_up, stop); }

}

const RingLock ring_lock_calls = {take_ring_lock, release_ring_lock};

const Backend backend = {
    start, stop, device_label, next_event, wait_event, handle_raw_input, device_info,
};

}
