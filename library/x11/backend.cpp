// Start and stop of the X11 back end.
#include "backend.h"

#include "arrivals.h"
#include "clock.h"
#include "common/device_table.h"
#include "connection.h"
#include "discovery.h"
#include "entry_points.h"
#include "polling.h"
#include "state.h"

namespace x11 {

namespace {

using kestrapod::device_table;

void stop()
{
    forget_arrivals();
    close_connection();
    device_table.count = 0;
}

// Starts for the flavour the record set.
int32_t start()
{
    const Flavour flavour = state.flavour;
    device_table.count = 0;
    if (!bind_entry_points())
        return 0;
    // The front end tries the plain record first, and the Xwayland record
    // only after it found no mouse: what it saw of the server tells whether
    // the server is worth asking again. The word holds for that one start.
    const Seen seen = state.seen;
    state.seen = Seen::unknown;
    if (flavour == Flavour::xwayland && (seen == Seen::nothing || seen == Seen::plain))
        return 0;
    state.seen = Seen::nothing;
    const int64_t deadline = now_ns() + start_limit_ns;
    if (!open_connection(deadline) || !enumerate_devices(deadline))
        device_table.count = 0;
    if (flavour == Flavour::xwayland)
        state.seen = Seen::unknown;
    // No mouse: the front end will not stop this back end, so stop now.
    if (device_table.count == 0)
        stop();
    return device_table.count;
}

int32_t start_plain()
{
    state.flavour = Flavour::plain;
    return start();
}

int32_t start_xwayland()
{
    state.flavour = Flavour::xwayland;
    return start();
}

}

}

const Backend X11Backend = {
    x11::start_plain,
    x11::stop,
    kestrapod::device_label,
    x11::next_event,
    x11::wait_event,
};

const Backend X11XwaylandBackend = {
    x11::start_xwayland,
    x11::stop,
    kestrapod::device_label,
    x11::next_event,
    x11::wait_event,
};
