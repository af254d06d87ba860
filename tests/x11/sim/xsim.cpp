#include "xsim.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

namespace xsim {

namespace {

constexpr int max_devices = 64;
constexpr int max_queue = 8192;
constexpr int max_valuators = 16;
constexpr Atom xtest_atom = 0x200;
constexpr Atom other_atom = 0x201;
constexpr int core_event_type = 34; // MappingNotify

struct Device {
    DeviceTraits traits;
    char name[512];
    int id;
    bool alive;
    bool property_error;
};

enum class EntryKind { raw, hierarchy, core };

struct Entry {
    EntryKind kind;
    int evtype;
    XIRawEvent raw;
    unsigned char mask[4];
    double values[max_valuators];
    XIHierarchyEvent tree;
    XIHierarchyInfo info;
};

struct Server {
    bool unreachable;
    int xi_major, xi_minor;
    int open;
    int opened;
    Selection selection;
    XErrorHandler handler;
    int fatal_errors;
    int pending_errors;
    int outstanding;

    Device devices[max_devices];
    int device_count;

    Entry queue[max_queue];
    int head, tail, length;
    Entry current;
    bool current_data;
    int events_read;
    unsigned long serial;

    // What XIQueryDevice hands out.
    XIDeviceInfo infos[max_devices];
    XIAnyClassInfo *classes[max_devices][5];
    XIButtonClassInfo button_classes[max_devices];
    XIValuatorClassInfo valuator_classes[max_devices][2];
    XIScrollClassInfo scroll_classes[max_devices][2];
    unsigned char property_data[4];
};

Server server;
unsigned char display_object[64];
// The connection's descriptor: readable exactly while events are queued.
int connection_pipe[2] = {-1, -1};
// Events may be queued from another thread while the back end reads them.
std::mutex queue_lock;
// Set once the back end asked for the descriptor: until then nothing sleeps
// on it, and queueing costs no system call (the benchmarks see the back end).
bool descriptor_used;

void mark_readable()
{
    const char byte = 1;
    if (write(connection_pipe[1], &byte, 1) != 1)
        return;
}

void mark_drained()
{
    char byte;
    while (read(connection_pipe[0], &byte, 1) == 1) {
    }
}

Display *the_display() { return reinterpret_cast<Display *>(display_object); }

int fatal_handler(Display *, XErrorEvent *)
{
    ++server.fatal_errors;
    return 0;
}

// Counts and logs the call; true when it is scripted to fail.
bool failing(Call call) { return fake_loader::enter(static_cast<int>(call)); }

void raise_error(unsigned char code)
{
    XErrorEvent error = {};
    error.type = 0;
    error.display = the_display();
    error.error_code = code;
    server.handler(the_display(), &error);
}

// Errors of requests without a reply reach the handler at the next round trip.
void deliver_pending_errors()
{
    while (server.pending_errors > 0) {
        --server.pending_errors;
        raise_error(BadValue);
    }
}

Device *find(int id)
{
    for (int i = 0; i < server.device_count; ++i)
        if (server.devices[i].id == id)
            return &server.devices[i];
    return nullptr;
}

// The slot the next queued event is written into; commit_entry queues it.
Entry &new_entry()
{
    Entry &e = server.queue[server.tail];
    memset(static_cast<void *>(&e), 0, sizeof e);
    return e;
}

// Queues the entry written last. Only then does the connection turn
// readable, so that a back end woken on another thread reads it whole.
void commit_entry()
{
    const std::lock_guard<std::mutex> hold(queue_lock);
    server.tail = (server.tail + 1) % max_queue;
    if (server.length == max_queue)
        server.head = (server.head + 1) % max_queue;
    else
        ++server.length;
    if (server.length == 1 && descriptor_used)
        mark_readable();
}

// ---- the simulated functions

Display *sim_XOpenDisplay(const char *)
{
    if (failing(Call::XOpenDisplay) || server.unreachable)
        return nullptr;
    ++server.open;
    ++server.opened;
    return the_display();
}

int sim_XCloseDisplay(Display *)
{
    failing(Call::XCloseDisplay);
    --server.open;
    return 0;
}

Window sim_XDefaultRootWindow(Display *)
{
    failing(Call::XDefaultRootWindow);
    return root_window;
}

Bool sim_XQueryExtension(Display *, const char *name, int *opcode, int *event, int *error)
{
    if (failing(Call::XQueryExtension) || server.xi_major == 0 || strcmp(name, "XInputExtension") != 0)
        return False;
    *opcode = xi_opcode;
    *event = 66;
    *error = 129;
    return True;
}

Atom sim_XInternAtom(Display *, const char *name, Bool only_if_exists)
{
    if (failing(Call::XInternAtom))
        return None;
    deliver_pending_errors();
    if (strcmp(name, "XTEST Device") != 0)
        return other_atom;
    for (int i = 0; i < server.device_count; ++i)
        if (server.devices[i].traits.xtest)
            return xtest_atom;
    return only_if_exists ? None : xtest_atom;
}

int sim_XFree(void *)
{
    failing(Call::XFree);
    --server.outstanding;
    return 1;
}

int sim_XSync(Display *, Bool)
{
    failing(Call::XSync);
    deliver_pending_errors();
    return 1;
}

XErrorHandler sim_XSetErrorHandler(XErrorHandler handler)
{
    failing(Call::XSetErrorHandler);
    const XErrorHandler previous = server.handler;
    server.handler = handler ? handler : fatal_handler;
    return previous;
}

int sim_XEventsQueued(Display *, int)
{
    if (failing(Call::XEventsQueued))
        return 0;
    const std::lock_guard<std::mutex> hold(queue_lock);
    return server.length;
}

int sim_XNextEvent(Display *, XEvent *event)
{
    failing(Call::XNextEvent);
    memset(event, 0, sizeof *event);
    const std::lock_guard<std::mutex> hold(queue_lock);
    if (server.length == 0)
        return 0;
    server.current = server.queue[server.head];
    server.head = (server.head + 1) % max_queue;
    if (--server.length == 0 && descriptor_used)
        mark_drained();
    ++server.events_read;
    server.current_data = false;
    const Entry &e = server.current;
    if (e.kind == EntryKind::core) {
        event->type = core_event_type;
        return 0;
    }
    XGenericEventCookie &cookie = event->xcookie;
    cookie.type = GenericEvent;
    cookie.serial = ++server.serial;
    cookie.display = the_display();
    cookie.extension = xi_opcode;
    cookie.evtype = e.evtype;
    cookie.cookie = static_cast<unsigned int>(server.serial);
    return 0;
}

Bool sim_XGetEventData(Display *, XGenericEventCookie *cookie)
{
    if (failing(Call::XGetEventData) || cookie->type != GenericEvent || server.current_data)
        return False;
    Entry &e = server.current;
    if (e.kind == EntryKind::raw) {
        e.raw.valuators.mask = e.mask;
        e.raw.valuators.values = e.values;
        e.raw.raw_values = e.values;
        cookie->data = &e.raw;
    } else {
        e.tree.info = &e.info;
        cookie->data = &e.tree;
    }
    server.current_data = true;
    ++server.outstanding;
    return True;
}

void sim_XFreeEventData(Display *, XGenericEventCookie *cookie)
{
    failing(Call::XFreeEventData);
    if (server.current_data && cookie->data) {
        server.current_data = false;
        --server.outstanding;
    }
}

int sim_XConnectionNumber(Display *)
{
    failing(Call::XConnectionNumber);
    const std::lock_guard<std::mutex> hold(queue_lock);
    if (!descriptor_used && server.length > 0)
        mark_readable();
    descriptor_used = true;
    return connection_pipe[0];
}

Status sim_XIQueryVersion(Display *, int *major, int *minor)
{
    if (failing(Call::XIQueryVersion) || server.xi_major == 0)
        return BadRequest;
    deliver_pending_errors();
    if (server.xi_major < *major || (server.xi_major == *major && server.xi_minor < *minor)) {
        *major = server.xi_major;
        *minor = server.xi_minor;
    }
    return Success;
}

void fill_info(int slot, const Device &d)
{
    XIDeviceInfo &info = server.infos[slot];
    memset(&info, 0, sizeof info);
    info.deviceid = d.id;
    info.name = const_cast<char *>(d.name);
    info.use = d.traits.use;
    info.attachment = d.traits.attachment;
    info.enabled = d.traits.enabled;
    info.classes = server.classes[slot];
    int n = 0;
    if (d.traits.buttons) {
        XIButtonClassInfo &b = server.button_classes[slot];
        memset(&b, 0, sizeof b);
        b.type = XIButtonClass;
        b.sourceid = d.id;
        b.num_buttons = 9;
        server.classes[slot][n++] = reinterpret_cast<XIAnyClassInfo *>(&b);
    }
    if (d.traits.valuators)
        for (int axis = 0; axis < 2; ++axis) {
            XIValuatorClassInfo &v = server.valuator_classes[slot][axis];
            memset(&v, 0, sizeof v);
            v.type = XIValuatorClass;
            v.sourceid = d.id;
            v.number = axis;
            v.mode = d.traits.absolute ? XIModeAbsolute : XIModeRelative;
            v.value = d.traits.position[axis];
            v.max = d.traits.absolute ? 65535 : -1;
            server.classes[slot][n++] = reinterpret_cast<XIAnyClassInfo *>(&v);
        }
    const int scroll_numbers[2] = {d.traits.horizontal_scroll_valuator, d.traits.scroll_valuator};
    for (int k = 0; k < 2; ++k) {
        if (scroll_numbers[k] < 0)
            continue;
        XIScrollClassInfo &s = server.scroll_classes[slot][k];
        memset(&s, 0, sizeof s);
        s.type = XIScrollClass;
        s.sourceid = d.id;
        s.number = scroll_numbers[k];
        s.scroll_type = k == 0 ? XIScrollTypeHorizontal : XIScrollTypeVertical;
        s.increment = k == 0 ? 1.0 : d.traits.scroll_increment;
        server.classes[slot][n++] = reinterpret_cast<XIAnyClassInfo *>(&s);
    }
    info.num_classes = n;
}

XIDeviceInfo *sim_XIQueryDevice(Display *, int deviceid, int *count)
{
    *count = 0;
    if (failing(Call::XIQueryDevice))
        return nullptr;
    deliver_pending_errors();
    int n = 0;
    for (int i = 0; i < server.device_count; ++i) {
        const Device &d = server.devices[i];
        if (d.alive && (deviceid == XIAllDevices || deviceid == d.id))
            fill_info(n++, d);
    }
    *count = n;
    ++server.outstanding;
    return server.infos;
}

void sim_XIFreeDeviceInfo(XIDeviceInfo *)
{
    failing(Call::XIFreeDeviceInfo);
    --server.outstanding;
}

Status sim_XIGetProperty(Display *, int deviceid, Atom property, long, long, Bool, Atom, Atom *type, int *format,
                         unsigned long *items, unsigned long *bytes_after, unsigned char **data)
{
    *type = None;
    *format = 0;
    *items = 0;
    *bytes_after = 0;
    *data = nullptr;
    const Device *d = find(deviceid);
    if (failing(Call::XIGetProperty) || !d || !d->alive || d->property_error) {
        raise_error(BadValue);
        return BadValue;
    }
    deliver_pending_errors();
    if (property == xtest_atom && d->traits.xtest) {
        *type = 19; // XA_INTEGER
        *format = 8;
        *items = 1;
        *data = server.property_data;
        ++server.outstanding;
    }
    return Success;
}

Status sim_XISelectEvents(Display *, Window window, XIEventMask *masks, int count)
{
    if (failing(Call::XISelectEvents)) {
        ++server.pending_errors;
        return Success;
    }
    Selection &s = server.selection;
    ++s.calls;
    s.window = window;
    s.deviceid = count > 0 ? masks[0].deviceid : -1;
    s.raw_motion = s.raw_press = s.raw_release = s.hierarchy = false;
    s.other_bits = 0;
    if (count < 1)
        return Success;
    for (int bit = 0; bit < masks[0].mask_len * 8; ++bit) {
        if (!XIMaskIsSet(masks[0].mask, bit))
            continue;
        if (bit == XI_RawMotion)
            s.raw_motion = true;
        else if (bit == XI_RawButtonPress)
            s.raw_press = true;
        else if (bit == XI_RawButtonRelease)
            s.raw_release = true;
        else if (bit == XI_HierarchyChanged)
            s.hierarchy = true;
        else
            ++s.other_bits;
    }
    return Success;
}

const fake_loader::Export exports[] = {
#define XSIM_X11_EXPORT(name) {static_cast<int>(Library::libx11), #name, fake_loader::as_export(sim_##name)},
#define XSIM_XI_EXPORT(name) {static_cast<int>(Library::libxi), #name, fake_loader::as_export(sim_##name)},
    X11_LIBX11_ENTRY_POINTS(XSIM_X11_EXPORT)
    X11_LIBXI_ENTRY_POINTS(XSIM_XI_EXPORT)
#undef XSIM_X11_EXPORT
#undef XSIM_XI_EXPORT
};
static_assert(sizeof exports / sizeof exports[0] == call_count, "one export per entry point");

const char *const library_files[library_count] = {"libX11.so.6", "libXi.so.6"};

}

void reset()
{
    if (connection_pipe[0] < 0 && pipe2(connection_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        connection_pipe[0] = connection_pipe[1] = -1;
    mark_drained();
    descriptor_used = false;
    memset(static_cast<void *>(&server), 0, sizeof server);
    server.xi_major = 2;
    server.xi_minor = 2;
    server.handler = fatal_handler;
    fake_loader::reset();
}

void set_unreachable() { server.unreachable = true; }

void set_xinput(int major, int minor)
{
    server.xi_major = major;
    server.xi_minor = minor;
}

int open_connections() { return server.open; }
int connections_opened() { return server.opened; }
Selection selection() { return server.selection; }
int fatal_errors() { return server.fatal_errors; }
int outstanding() { return server.outstanding; }

int add_device(const DeviceTraits &traits)
{
    Device &d = server.devices[server.device_count];
    memset(static_cast<void *>(&d), 0, sizeof d);
    d.traits = traits;
    strncpy(d.name, traits.name ? traits.name : "", sizeof d.name - 1);
    d.id = server.device_count + 2;
    d.alive = true;
    ++server.device_count;
    return d.id;
}

int add_mouse(const char *name)
{
    DeviceTraits traits;
    traits.name = name;
    return add_device(traits);
}

void add_masters()
{
    DeviceTraits pointer;
    pointer.name = "Virtual core pointer";
    pointer.use = XIMasterPointer;
    pointer.attachment = 3;
    add_device(pointer);
    DeviceTraits keyboard;
    keyboard.name = "Virtual core keyboard";
    keyboard.use = XIMasterKeyboard;
    keyboard.buttons = false;
    keyboard.valuators = false;
    add_device(keyboard);
    DeviceTraits xtest_pointer;
    xtest_pointer.name = "Virtual core XTEST pointer";
    xtest_pointer.xtest = true;
    add_device(xtest_pointer);
    DeviceTraits xtest_keyboard;
    xtest_keyboard.name = "Virtual core XTEST keyboard";
    xtest_keyboard.use = XISlaveKeyboard;
    xtest_keyboard.attachment = 3;
    xtest_keyboard.buttons = false;
    xtest_keyboard.valuators = false;
    xtest_keyboard.xtest = true;
    add_device(xtest_keyboard);
}

void property_error(int id)
{
    if (Device *d = find(id))
        d->property_error = true;
}

void raw_event(int evtype, int deviceid, int detail, int flags, int count, const int *numbers, const double *values,
               int sourceid)
{
    Entry &e = new_entry();
    e.kind = EntryKind::raw;
    e.evtype = evtype;
    e.raw.type = GenericEvent;
    e.raw.extension = xi_opcode;
    e.raw.evtype = evtype;
    e.raw.deviceid = deviceid;
    e.raw.sourceid = sourceid ? sourceid : deviceid;
    e.raw.detail = detail;
    e.raw.flags = flags;
    int highest = -1;
    for (int i = 0; i < count && i < max_valuators; ++i) {
        XISetMask(e.mask, numbers[i]);
        e.values[i] = values[i];
        if (numbers[i] > highest)
            highest = numbers[i];
    }
    e.raw.valuators.mask_len = highest < 0 ? 0 : XIMaskLen(highest);
    commit_entry();
}

void raw_motion(int deviceid, double x, double y)
{
    const int numbers[] = {0, 1};
    const double values[] = {x, y};
    raw_event(XI_RawMotion, deviceid, 0, 0, 2, numbers, values);
}

void raw_x(int deviceid, double x)
{
    const int number = 0;
    raw_event(XI_RawMotion, deviceid, 0, 0, 1, &number, &x);
}

void raw_y(int deviceid, double y)
{
    const int number = 1;
    raw_event(XI_RawMotion, deviceid, 0, 0, 1, &number, &y);
}

void raw_button(int deviceid, int button, bool pressed, int flags)
{
    raw_event(pressed ? XI_RawButtonPress : XI_RawButtonRelease, deviceid, button, flags, 0, nullptr, nullptr);
}

void raw_motion_from_master(int masterid, int sourceid, double x, double y)
{
    const int numbers[] = {0, 1};
    const double values[] = {x, y};
    raw_event(XI_RawMotion, masterid, 0, 0, 2, numbers, values, sourceid);
}

void hierarchy(int deviceid, int flags)
{
    if (Device *d = find(deviceid)) {
        if (flags & XISlaveRemoved)
            d->alive = false;
        if (flags & XIDeviceDisabled)
            d->traits.enabled = false;
        if (flags & XIDeviceEnabled)
            d->traits.enabled = true;
    }
    Entry &e = new_entry();
    e.kind = EntryKind::hierarchy;
    e.evtype = XI_HierarchyChanged;
    e.tree.type = GenericEvent;
    e.tree.extension = xi_opcode;
    e.tree.evtype = XI_HierarchyChanged;
    e.tree.flags = flags;
    e.tree.num_info = 1;
    const Device *d = find(deviceid);
    e.info.deviceid = deviceid;
    e.info.use = d ? d->traits.use : XISlavePointer;
    e.info.attachment = d ? d->traits.attachment : 0;
    e.info.enabled = d ? d->traits.enabled : False;
    e.info.flags = flags;
    commit_entry();
}

void replug(int deviceid)
{
    if (Device *d = find(deviceid)) {
        d->alive = true;
        d->traits.enabled = true;
    }
    hierarchy(deviceid, XISlaveAdded | XIDeviceEnabled);
}

int plug(const DeviceTraits &traits)
{
    const int id = add_device(traits);
    hierarchy(id, XISlaveAdded | XIDeviceEnabled);
    return id;
}

void other_event()
{
    Entry &e = new_entry();
    e.kind = EntryKind::core;
    commit_entry();
}

int queued() { return server.length; }
int events_read() { return server.events_read; }

}

// The dynamic loader, which compares file names exactly.
const fake_loader::System fake_loader::simulated_system = {xsim::library_files, xsim::library_count, xsim::exports,
                                                           xsim::call_count, false};
