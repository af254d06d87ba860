#include "connection.h"

#include "entry_points.h"

namespace x11 {

Display *display;
int xi_opcode;

namespace {

// The version the back end is written for: raw events come with 2.0, scroll
// classes and the emulation flag with 2.1.
constexpr int wanted_major = 2;
constexpr int wanted_minor = 2;

int trapped_error;
XErrorHandler previous_handler;

int record_error(Display *, XErrorEvent *)
{
    trapped_error = 1;
    return 0;
}

}

int open_connection()
{
    display = entry_points.XOpenDisplay(nullptr);
    if (!display)
        return 0;
    int first_event = 0;
    int first_error = 0;
    int major = wanted_major;
    int minor = wanted_minor;
    if (!entry_points.XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error) ||
        entry_points.XIQueryVersion(display, &major, &minor) != Success || major < 2) {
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
    const Status selected = entry_points.XISelectEvents(display, entry_points.XDefaultRootWindow(display), &mask, 1);
    return !release_error_trap() && selected == Success;
}

void close_connection()
{
    if (display)
        entry_points.XCloseDisplay(display);
    display = nullptr;
}

void trap_errors()
{
    trapped_error = 0;
    previous_handler = entry_points.XSetErrorHandler(record_error);
}

int release_error_trap()
{
    entry_points.XSync(display, False);
    entry_points.XSetErrorHandler(previous_handler);
    return trapped_error;
}

}
