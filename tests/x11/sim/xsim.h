// A simulated X server with XInput 2 for the X11 back end's tests: the
// module loader and every bound Xlib and XInput function, backed by a
// scriptable server of input devices, a queue of raw and hierarchy events,
// and failures of any call.
//
// It allocates nothing; capacities are fixed and generous.
#ifndef KESTRAPOD_TESTS_X11_SIM_XSIM_H
#define KESTRAPOD_TESTS_X11_SIM_XSIM_H

#include "fake_loader.h"
#include "x11/entry_points.h"
#include "x11/platform.h"

namespace xsim {

enum class Library { libx11, libxi };
constexpr int library_count = 2;

// The entry points, in binding order.
enum class Call {
#define XSIM_CALL_ENUM(name) name,
    X11_LIBX11_ENTRY_POINTS(XSIM_CALL_ENUM)
    X11_LIBXI_ENTRY_POINTS(XSIM_CALL_ENUM)
#undef XSIM_CALL_ENUM
    count
};
constexpr int call_count = static_cast<int>(Call::count);
static_assert(call_count <= fake_loader::max_calls && library_count <= fake_loader::max_modules,
              "room in the loader's tables");

// A fresh server: both libraries with all their exports, a reachable display
// with XInput 2.2 and no devices, no events, no failures, all counters 0 and
// the call log empty.
// The library's own state is not touched.
void reset();

// ---- loader and calls, in fake_loader.h: fail_load, remove_export, loads,
// releases, lookups; calls, fail (what failing means is given per call in
// xsim.cpp), call_name.
using fake_loader::call_name, fake_loader::calls, fake_loader::fail, fake_loader::fail_load, fake_loader::loads,
    fake_loader::lookups, fake_loader::releases, fake_loader::remove_export;

// ---- the server
void set_unreachable();                  // XOpenDisplay gives null
void set_xinput(int major, int minor);   // 0, 0: no XInput extension at all
int open_connections();                  // opened and not yet closed
int connections_opened();
// What the last XISelectEvents asked for.
struct Selection {
    int calls;
    Window window;
    int deviceid;
    bool raw_motion, raw_press, raw_release, hierarchy;
    int other_bits; // bits set beyond those four
};
Selection selection();
constexpr Window root_window = 0x1A0;
constexpr int xi_opcode = 131;
// Errors that reached Xlib's own handler, which would end the process.
int fatal_errors();
// Device lists, property data and event data handed out and not yet freed.
int outstanding();

// ---- devices (ids from 2 in the order added, as the server numbers them)
struct DeviceTraits {
    const char *name;
    int use = XISlavePointer;
    int attachment = 2;
    bool enabled = true;
    bool buttons = true;
    bool valuators = true;         // valuators 0 and 1
    bool absolute = false;
    double position[2] = {0, 0};   // the valuators' current values
    int scroll_valuator = -1;      // a vertical scroll valuator with this number
    double scroll_increment = 0;
    int horizontal_scroll_valuator = -1;
    bool xtest = false;            // carries the "XTEST Device" property
};
int add_device(const DeviceTraits &traits);
int add_mouse(const char *name);   // a slave pointer with buttons, attached to 2
// The two masters and their XTEST slaves as every server has them: ids 2
// "Virtual core pointer", 3 "Virtual core keyboard", 4 "Virtual core XTEST
// pointer", 5 "Virtual core XTEST keyboard".
void add_masters();
// The property query for the device raises an X error, as for a device
// removed since the listing.
void property_error(int id);

// ---- events (queued; the back end reads them when it polls). The
// connection's descriptor (XConnectionNumber) is readable exactly while one
// is queued, so a back end that sleeps on it wakes when one is queued; that
// may happen from another thread while the back end sleeps.
// A raw event with `count` valuators, numbers ascending; its source is the
// device itself unless given.
void raw_event(int evtype, int deviceid, int detail, int flags, int count, const int *numbers, const double *values,
               int sourceid = 0);
void raw_motion(int deviceid, double x, double y);
void raw_x(int deviceid, double x);
void raw_y(int deviceid, double y);
void raw_button(int deviceid, int button, bool pressed, int flags = 0);
// The server's copy of the same event from the master.
void raw_motion_from_master(int masterid, int sourceid, double x, double y);
// A hierarchy change for one device; removal, disabling and enabling also
// change what the device list shows.
void hierarchy(int deviceid, int flags);
// A removed device is there again under its old id (the server reuses ids).
void replug(int deviceid);
// A device added while the back end runs, announced as the server does.
int plug(const DeviceTraits &traits);
void other_event();                // a core event the back end did not ask for
int queued();
int events_read();                 // XNextEvent calls that handed out an event

}

#endif
