// Every Xlib and XInput 2 function the back end calls, bound by name at run
// time, all or nothing, once per process: the library has no link-time X
// dependency.
#ifndef KESTRAPOD_X11_ENTRY_POINTS_H
#define KESTRAPOD_X11_ENTRY_POINTS_H

#include "platform.h"

// The entries by module, in the order they are resolved.
#define X11_LIBX11_ENTRY_POINTS(X) \
    X(XOpenDisplay)                \
    X(XCloseDisplay)               \
    X(XDefaultRootWindow)          \
    X(XQueryExtension)             \
    X(XInternAtom)                 \
    X(XFree)                       \
    X(XSync)                       \
    X(XSetErrorHandler)            \
    X(XEventsQueued)               \
    X(XNextEvent)                  \
    X(XGetEventData)               \
    X(XFreeEventData)              \
    X(XConnectionNumber)
#define X11_LIBXI_ENTRY_POINTS(X) \
    X(XIQueryVersion)             \
    X(XIQueryDevice)              \
    X(XIFreeDeviceInfo)           \
    X(XIGetProperty)              \
    X(XISelectEvents)

namespace kestrapod::x11 {

constexpr char libx11_file[] = "libX11.so.6";
constexpr char libxi_file[] = "libXi.so.6";

// Each entry has the signature of the function of its name. An entry may be
// called only once entry_points_bound is set.
struct EntryPoints {
#define X11_ENTRY_POINT_FIELD(name) decltype(&::name) name;
    X11_LIBX11_ENTRY_POINTS(X11_ENTRY_POINT_FIELD)
    X11_LIBXI_ENTRY_POINTS(X11_ENTRY_POINT_FIELD)
#undef X11_ENTRY_POINT_FIELD
};

extern EntryPoints entry_points;
extern int entry_points_bound;

// 1 when the table is complete, from an earlier call or now. 0 when a
// module or a name is missing; then no module stays loaded and the table
// is empty.
int bind_entry_points();

}

#endif
