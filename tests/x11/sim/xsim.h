// A simulated X server with XInput 2 for the X11 back end's tests: the
// module loader and every bound XCB function, backed by a scriptable server
// of input devices. The connection is modelled as XCB sees it: requests get
// sequence numbers and are answered in order, after whatever the server sent
// before; what the server sent waits "on the socket" until a call of the
// client reads it; events and replies then wait in the client's memory
// until handed out. Requests may be held unanswered (as under another
// client's server grab) and answered later, answered with an X error, and
// the connection may break at any call.
//
// It allocates nothing: what it hands out comes from fixed pools, and goes
// back through the free it exports. Capacities are fixed and generous.
#ifndef KESTRAPOD_TESTS_X11_SIM_XSIM_H
#define KESTRAPOD_TESTS_X11_SIM_XSIM_H

#include <initializer_list>
#include <utility>

#include "fake_loader.h"
#include "x11/entry_points.h"
#include "x11/platform.h"

namespace xsim {

// The two XCB libraries, and the program itself (where free is looked up).
enum class Library { libxcb, libxcb_xinput, process };
constexpr int library_count = 3;

// The functions, in binding order.
enum class Call {
#define XSIM_CALL_ENUM(name) name,
    X11_LIBXCB_ENTRY_POINTS(XSIM_CALL_ENUM)
    X11_LIBXCB_XINPUT_ENTRY_POINTS(XSIM_CALL_ENUM)
    X11_PROCESS_ENTRY_POINTS(XSIM_CALL_ENUM)
#undef XSIM_CALL_ENUM
    count
};
constexpr int call_count = static_cast<int>(Call::count);
// Every name the back end looks up: the functions and the extension's data.
constexpr int export_count = call_count + 1;
static_assert(call_count <= fake_loader::max_calls && library_count <= fake_loader::max_modules,
              "room in the loader's tables");

// A fresh server: both libraries with all their exports, a reachable display
// with XInput 2.2 and no devices, no events, no failures, all counters 0.
// The library's own state is not touched.
void reset();

// ---- loader and calls, in fake_loader.h: fail_load, remove_export, loads,
// releases, lookups; calls, call_name; fail: the connection breaks at the
// next calls of `call` (after `skip` that do not), `times` of them or all
// from then on when `times` is negative: the server is gone from that call
// on, and the call acts as XCB does on a broken connection. For
// xcb_connect: the connection it gives is broken from the start.
using fake_loader::call_name, fake_loader::calls, fake_loader::fail, fake_loader::fail_load, fake_loader::loads,
    fake_loader::lookups, fake_loader::releases, fake_loader::remove_export;
// The server answers the next requests of `call` with an X error, in the
// same way.
void refuse(Call call, int skip = 0, int times = -1);

// ---- the server
void set_unreachable();                  // xcb_connect gives a broken connection
void set_xinput(int major, int minor);   // 0, 0: no XInput extension at all
int open_connections();                  // opened and not yet closed
int connections_opened();
// What the last XISelectEvents asked for.
struct Selection {
    int calls;
    xcb_window_t window;
    int deviceid;
    bool raw_motion, raw_press, raw_release, hierarchy;
    int other_bits; // bits set beyond those four
};
Selection selection();
constexpr xcb_window_t root_window = 0x1A0;
constexpr uint32_t resource_base = 0x1400000;
constexpr uint8_t xi_opcode = 131;
// Windows the client made, and the last one's id.
int windows_created();
xcb_window_t last_window();
// Calls with which XCB itself would have waited for the server: XInput
// requests made before the answer that tells XCB XInput's opcode was in.
int blocking_calls();
// Events and replies handed out and not yet freed.
int outstanding();

// ---- devices (ids from 2 in the order added, as the server numbers them)
// The device properties the server has: a property's atom exists once a
// device has it.
enum class Property { xtest, node, product_id };
constexpr int property_count = 3;
struct DeviceTraits {
    const char *name;
    int use = XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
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
    const char *node = nullptr;    // its "Device Node" property, a string
    bool product_id_property = false; // carries "Device Product ID", with `ids`
    uint32_t ids[2] = {0, 0};      // vendor and product
};
int add_device(const DeviceTraits &traits);
int add_mouse(const char *name);   // a slave pointer with buttons, attached to 2
// The two masters and their XTEST slaves as every server has them: ids 2
// "Virtual core pointer", 3 "Virtual core keyboard", 4 "Virtual core XTEST
// pointer", 5 "Virtual core XTEST keyboard".
void add_masters();
// What Xwayland shows of one seat after the masters: ids 6
// "xwayland-pointer:11" (absolute, with scroll classes), 7
// "xwayland-relative-pointer:11" (relative, with scroll classes: every raw
// event comes from it), 8 "xwayland-pointer-gestures:11" (no buttons), 9
// "xwayland-keyboard:11".
void add_xwayland_devices();
// The property queries for the device are answered with an X error, as for a
// device removed since the listing: all of them, or those of one property.
void property_error(int id);
void property_error(int id, Property property);

// Runs `action` just before the next call of `call`, as though what it does
// happened then (a server that sends something while the client reads).
void before_next(Call call, void (*action)());

// ---- requests
// The server takes no request of the client (as while another client grabs
// it) until process_requests, which answers every request held, after the
// events sent so far.
void hold_requests();
void process_requests();
int requests_held();

// ---- events (sent to the client; they reach it when it reads). The
// connection's descriptor is readable exactly while something sent waits
// unread, so a back end that sleeps on it wakes when something is sent;
// that may happen from another thread while the back end sleeps. Events
// sent while no connection is open go nowhere.
// The server's time, in milliseconds, that the raw events sent from now on
// carry; 0 at reset.
void set_time(uint32_t ms);
// The system's monotonic clock in milliseconds, as the back end reads it
// (it stands still); 0 at reset. A failing clock_gettime gives -1.
void set_monotonic_clock(uint64_t ms);
// A raw event with `count` valuators, numbers ascending; its source is the
// device itself unless given. Values go as the protocol's 32.32 fixed point.
void raw_event(int evtype, int deviceid, int detail, int flags, int count, const int *numbers, const double *values,
               int sourceid = 0);
void raw_motion(int deviceid, double x, double y);
void raw_x(int deviceid, double x);
void raw_y(int deviceid, double y);
void raw_button(int deviceid, int button, bool pressed, int flags = 0);
// The server's copy of the same event from the master.
void raw_motion_from_master(int masterid, int sourceid, double x, double y);
// A raw motion of the device whose length says fewer bytes than its valuator
// mask needs.
void raw_motion_cut_short(int deviceid);
// A hierarchy change: the event lists every device, as a server does, with
// `flags` on the changed ones. Removal, disabling and enabling also change
// what the server shows of the device.
void hierarchy(int deviceid, int flags);
void hierarchy(std::initializer_list<std::pair<int, int>> changes);
// A removed device is there again under its old id (the server reuses ids).
void replug(int deviceid);
// A removed device's id is taken by another device (the server reuses ids),
// announced as an addition.
void reuse_id(int deviceid, const DeviceTraits &traits);
// A device added while the back end runs, announced as the server does.
int plug(const DeviceTraits &traits);
void other_event();                // a core event the back end did not ask for
// The server closes the connection (it ended, or killed this client): the
// descriptor hangs up, and the next read finds the connection broken.
void break_connection();
int queued();                      // sent and not yet read by the client
int events_read();                 // events handed out by xcb_poll_for_event

}

#endif
