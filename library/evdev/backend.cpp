// Start and stop of the input-device back end.
#include "backend.h"

#include "common/device_table.h"
#include "common/event_ring.h"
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
    device_table.count = 0;
}

int32_t start()
{
    device_table.count = 0;
    if (!bind_entry_points() || !choose_directory())
        return 0;
    reset_ring();
    state.leftover_mouse = -1;
    state.first_to_read = 0;
    // Watched before the nodes are listed, so that a mouse plugged in
    // meanwhile still arrives.
    watch_directory();
    enumerate_devices();
    // No mouse: the front end will not stop this back end, so stop now.
    if (device_table.count == 0)
        stop();
    return device_table.count;
}

}

}

const Backend EvdevBackend = {
    kestrapod::evdev::start,
    kestrapod::evdev::stop,
    kestrapod::device_label,
    kestrapod::evdev::next_event,
    kestrapod::evdev::wait_event,
};
