// Start and stop of the X11 back end.
#include "backend.h"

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
    close_connection();
    clear_device_list();
}

// Raw input is selected before the devices are listed, so that a mouse
// removed in between is still reported lost. Only the connection is left
// to undo.
int set_up()
{
    if (!bind_entry_points() || !open_connection())
        return 0;
    // Input comes on the caller's thread only: the ring needs no lock.
    begin_device_list(nullptr);
    if (select_raw_input())
        enumerate_devices();
    return 1;
}

int32_t start() { return start_backend(set_up, stop); }

}

const Backend backend = {
    start, stop, device_label, next_event, wait_event, nullptr,
};

}
