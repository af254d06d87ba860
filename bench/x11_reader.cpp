// One reader of a real X server's raw motion, for scripts/x11-bench: through
// the library, polling (KestrapodNextEvent in a loop) or waiting
// (KestrapodWaitEvent), or bare: XInput 2 raw events on the root window read
// through XCB, blocking in xcb_wait_for_event ("xcb"), or through Xlib,
// blocking in XNextEvent ("xlib"). It prints "ready" once it reads, then,
// when COUNT x motions came or the time is up, the monotonic time in
// nanoseconds at which each came, one per line; then "allocations N", the
// heap allocations made while it read (XCB's and Xlib's included: the C
// allocation functions of the whole process come here), and "idle_cpu_ms N",
// the processor time it used from "ready" to the first motion.
//   x11_reader library|wait|xcb|xlib COUNT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "kestrapod.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

bool counting;
long allocations;
long long ready_cpu_ns;
long long idle_cpu_ns = -1;

}

extern "C" {
void *malloc(size_t size)
{
    allocations += counting;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    allocations += counting;
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size)
{
    allocations += counting;
    return __libc_realloc(block, size);
}
void free(void *block) { __libc_free(block); }
}

namespace {

constexpr int max_count = 200000;
constexpr long long give_up_ns = 60LL * 1000000000LL;
long long arrivals[max_count];

long long now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long cpu_ns()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void say_ready()
{
    puts("ready");
    fflush(stdout);
    ready_cpu_ns = cpu_ns();
    counting = true;
}

void arrived(int &got)
{
    arrivals[got++] = now_ns();
    if (got == 1)
        idle_cpu_ns = cpu_ns() - ready_cpu_ns;
}

int read_library(int count, bool wait)
{
    if (KestrapodStart() != 1)
        return -1;
    say_ready();
    const long long end = now_ns() + give_up_ns;
    int got = 0;
    while (got < count) {
        InputEvent e;
        if (wait ? KestrapodWaitEvent(&e, 1000) : KestrapodNextEvent(&e)) {
            if (e.kind == RelativeMotion && e.control == 0)
                arrived(got);
        } else if (now_ns() > end) {
            break;
        }
    }
    counting = false;
    KestrapodStop();
    return got;
}

// The first slave pointer that is not XTEST's, as the library's filter finds it here.
int mouse_id(Display *display)
{
    int n = 0;
    XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &n);
    int id = -1;
    for (int i = 0; i < n && id < 0; ++i)
        if (devices[i].use == XISlavePointer && !strstr(devices[i].name, "XTEST"))
            id = devices[i].deviceid;
    XIFreeDeviceInfo(devices);
    return id;
}

// The first slave pointer that is not XTEST's, as XCB lists it.
int xcb_mouse_id(xcb_connection_t *connection)
{
    xcb_input_xi_query_device_reply_t *devices = xcb_input_xi_query_device_reply(
        connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
    int id = -1;
    if (!devices)
        return id;
    for (xcb_input_xi_device_info_iterator_t i = xcb_input_xi_query_device_infos_iterator(devices); i.rem && id < 0;
         xcb_input_xi_device_info_next(&i)) {
        const char *name = xcb_input_xi_device_info_name(i.data);
        const int length = xcb_input_xi_device_info_name_length(i.data);
        if (i.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER && !memmem(name, length, "XTEST", 5))
            id = i.data->deviceid;
    }
    free(devices);
    return id;
}

int read_bare_xcb(int count)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return -1;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_input_id);
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    if (!extension || !extension->present || !version)
        return -1;
    free(version);
    const uint8_t opcode = extension->major_opcode;
    const int id = xcb_mouse_id(connection);
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask = {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    free(xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head)));
    say_ready();
    int got = 0;
    while (got < count) {
        xcb_generic_event_t *event = xcb_wait_for_event(connection);
        if (!event)
            break;
        const auto *raw = reinterpret_cast<const xcb_input_raw_motion_event_t *>(event);
        if ((event->response_type & 0x7F) == XCB_GE_GENERIC && raw->extension == opcode &&
            raw->event_type == XCB_INPUT_RAW_MOTION && raw->deviceid == id &&
            xcb_input_raw_button_press_valuator_mask_length(raw) > 0 &&
            (xcb_input_raw_button_press_valuator_mask(raw)[0] & 1) &&
            xcb_input_raw_button_press_axisvalues_raw(raw)[0].integral != 0)
            arrived(got);
        free(event);
    }
    counting = false;
    xcb_disconnect(connection);
    return got;
}

int read_bare_xlib(int count)
{
    Display *display = XOpenDisplay(nullptr);
    int opcode, event, error, major = 2, minor = 2;
    if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success)
        return -1;
    const int id = mouse_id(display);
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask = {XIAllDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    say_ready();
    int got = 0;
    while (got < count) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(display, &ev.xcookie))
            continue;
        const XIRawEvent *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
        if (raw->deviceid == id && raw->valuators.mask_len > 0 && XIMaskIsSet(raw->valuators.mask, 0) &&
            raw->raw_values[0] != 0)
            arrived(got);
        XFreeEventData(display, &ev.xcookie);
    }
    counting = false;
    XCloseDisplay(display);
    return got;
}

}

int main(int argc, char **argv)
{
    const int count = argc == 3 ? atoi(argv[2]) : 0;
    const char *mode = argc == 3 ? argv[1] : "";
    if (count <= 0 || count > max_count ||
        (strcmp(mode, "library") && strcmp(mode, "wait") && strcmp(mode, "xcb") && strcmp(mode, "xlib"))) {
        fputs("usage: x11_reader library|wait|xcb|xlib COUNT\n", stderr);
        return 2;
    }
    const int got = strcmp(mode, "xcb") == 0    ? read_bare_xcb(count)
                    : strcmp(mode, "xlib") == 0 ? read_bare_xlib(count)
                                                : read_library(count, strcmp(mode, "wait") == 0);
    if (got < 0) {
        fputs("x11_reader: no mouse\n", stderr);
        return 1;
    }
    for (int i = 0; i < got; ++i)
        printf("%lld\n", arrivals[i]);
    printf("allocations %ld\n", allocations);
    printf("idle_cpu_ms %.1f\n", idle_cpu_ns / 1e6);
    return got == count ? 0 : 1;
}
