#include "connection.h"

#include "entry_points.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {

// The version the back end is written for: raw events come with 2.0, scroll
// classes and the emulation flag with 2.1.
constexpr int wanted_major = 2;
constexpr int wanted_minor = 2;

int record_error(Display *, XErrorEvent *)
{
    state.trapped_error = 1;
    return 0;
}

}

int open_connection()
{
    state.display = entry_points.XOpenDisplay(nullptr);
    if (!state.display)
        return 0;
    int first_event = 0;
    int first_error = 0;
    int major = wanted_major;
    int minor = wanted_minor;
    if (!entry_points.XQueryExtension(state.display, "XInputExtension", &state.xi_opcode, &first_event, &first_error) ||
        entry_points.XIQueryVersion(state.display, &major, &minor) != Success || major < 2) {
        close_connection();
        return 0;
    }
    return 1;
}

int select_raw_input()
{
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(bits, XI_HierarchyChanged);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask;
    mask.deviceid = XIAllDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    trap_errors();
    const Status selected =
        entry_points.XISelectEvents(state.display, entry_points.XDefaultRootWindow(state.display), &mask, 1);
    return !release_error_trap() && selected == Success;
}

void close_connection()
{
    if (state.display)
        entry_points.XCloseDisplay(state.display);
    state.display = nullptr;
}

void trap_errors()
{
    state.trapped_error = 0;
    state.previous_handler = entry_points.XSetErrorHandler(record_error);
}

int release_error_trap()
{
    entry_points.XSync(state.display, False);
    entry_points.XSetErrorHandler(state.previous_handler);
    return state.trapped_error;
}

}
