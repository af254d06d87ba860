// Start and stop of the X11 back end.
#include "backend.h"

#include "common/device_table.h"
#include "common/event_ring.h"
#include "connection.h"
#include "discovery.h"
#include "entry_points.h"
#include "polling.h"

namespace x11 {

namespace {

using kestrapod::device_table;

void stop()
{
    close_connection();
    device_table.count = 0;
}

int32_t start()
{
    device_table.count = 0;
    if (!bind_entry_points() || !open_connection())
        return 0;
    kestrapod::reset_ring();
    // Selected before the devices are listed, so that a mouse removed in
    // between is still reported lost.
    if (select_raw_input())
        enumerate_devices();
    // No mouse: the front end will not stop this back end, so stop now.
    if (device_table.count == 0)
        stop();
    return device_table.count;
}

}

}

const Backend X11Backend = {
    x11::start,
    x11::stop,
    kestrapod::device_label,
    x11::next_event,
    x11::wait_event,
    nullptr,
};
