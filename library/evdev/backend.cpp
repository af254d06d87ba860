// Start and stop of the input-device back end.
#include "backend.h"

#include "common/device_table.h"
#include "common/report.h"
#include "directory.h"
#include "discovery.h"
#include "entry_points.h"
#include "polling.h"
#include "state.h"

namespace kestrapod::evdev {

State state;

namespace {

void stop()
{
    close_devices();
    clear_device_list();
}

// Nothing is opened before the binding and the directory are known; once
// the watch is made, the stop undoes it.
int set_up()
{
    if (!bind_entry_points() || !choose_directory())
        return 0;
    // Input is read on the caller's thread only: the ring needs no lock.
    begin_device_list(nullptr);
    state.leftover_mouse = -1;
    state.first_to_read = 0;
    // Watched before the nodes are listed, so that a mouse plugged in
    // meanwhile still arrives.
    watch_directory();
    enumerate_devices();
    return 1;
}

int32_t start() { return start_backend(set_up, stop); }

}

const Backend backend = {
    start, stop, device_label, next_event, wait_event, nullptr, device_info,
};

}
