// Start and stop of the X11 back end, and its two records.
#include "backend.h"

#include "arrivals.h"
#include "clock.h"
#include "common/device_table.h"
#include "common/report.h"
#include "connection.h"
#include "discovery.h"
#include "entry_points.h"
#include "polling.h"
#include "state.h"

namespace kestrapod::x11 {

State state;

namespace {

void stop()
{
    forget_taken();
    forget_arrivals();
    close_connection();
    clear_device_list();
}

// Only the connection is left to undo when the listing fails: a list with
// no mouse has the core stop the back end.
int set_up()
{
    const uint64_t deadline = now_ns() + start_limit_ns;
    if (!open_connection(deadline))
        return 0;
    if (!enumerate_devices(deadline))
        clear_device_list();
    return 1;
}

// Starts for the flavour the record set.
int32_t start()
{
    clear_device_list();
    if (!bind_entry_points())
        return 0;
    // The front end tries the plain record first, and the Xwayland record
    // only after it found no mouse: what it saw of the server tells whether
    // the server is worth asking again. The word holds for that one start.
    const Seen seen = state.seen;
    state.seen = Seen::unknown;
    if (state.flavour == Flavour::xwayland && (seen == Seen::nothing || seen == Seen::plain))
        return 0;
    state.seen = Seen::nothing;
    const int32_t found = start_backend(set_up, stop);
    if (state.flavour == Flavour::xwayland)
        state.seen = Seen::unknown;
    return found;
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

const Backend backend = {start_plain, stop, device_label, next_event, wait_event, nullptr, device_info};
const Backend xwayland_backend = {start_xwayland, stop, device_label, next_event, wait_event, nullptr, device_info};

}
