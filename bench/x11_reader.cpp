// One reader of a real X server's raw motion, for scripts/x11-bench: either
// through the library (KestrapodNextEvent polled in a loop) or bare (XInput
// 2 raw events on the root window, blocking in XNextEvent). It prints
// "ready" once it reads, then, when COUNT x motions came or the time is up,
// the monotonic time in nanoseconds at which each came, one per line, and
// last "allocations N": the heap allocations made while it read (Xlib's
// included: the C allocation functions of the whole process come here).
//   x11_reader library|bare COUNT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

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

int read_library(int count)
{
    if (KestrapodStart() != 1)
        return -1;
    puts("ready");
    fflush(stdout);
    counting = true;
    const long long end = now_ns() + give_up_ns;
    int got = 0;
    while (got < count) {
        InputEvent e;
        if (KestrapodNextEvent(&e)) {
            if (e.kind == RelativeMotion && e.control == 0)
                arrivals[got++] = now_ns();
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

int read_bare(int count)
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
    puts("ready");
    fflush(stdout);
    counting = true;
    int got = 0;
    while (got < count) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(display, &ev.xcookie))
            continue;
        const XIRawEvent *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
        if (raw->deviceid == id && raw->valuators.mask_len > 0 && XIMaskIsSet(raw->valuators.mask, 0) &&
            raw->raw_values[0] != 0)
            arrivals[got++] = now_ns();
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
    if (count <= 0 || count > max_count || (strcmp(argv[1], "library") && strcmp(argv[1], "bare"))) {
        fputs("usage: x11_reader library|bare COUNT\n", stderr);
        return 2;
    }
    const int got = strcmp(argv[1], "library") == 0 ? read_library(count) : read_bare(count);
    if (got < 0) {
        fputs("x11_reader: no mouse\n", stderr);
        return 1;
    }
    for (int i = 0; i < got; ++i)
        printf("%lld\n", arrivals[i]);
    printf("allocations %ld\n", allocations);
    return got == count ? 0 : 1;
}
