// Every C library call the back end makes to reach the kernel's input
// devices, bound by name at run time, all or nothing, once per process, so
// that a simulated kernel can stand behind the same seam.
#ifndef KESTRAPOD_EVDEV_ENTRY_POINTS_H
#define KESTRAPOD_EVDEV_ENTRY_POINTS_H

#include "platform.h"

// The entries in the order they are resolved.
#define EVDEV_ENTRY_POINTS(X) \
    X(open)                   \
    X(close)                  \
    X(read)                   \
    X(ioctl)                  \
    X(poll)                   \
    X(opendir)                \
    X(readdir)                \
    X(closedir)               \
    X(inotify_init1)          \
    X(inotify_add_watch)

namespace kestrapod::evdev {

constexpr char libc_file[] = "libc.so.6";

// Each entry has the signature of the function of its name. An entry may be
// called only once entry_points_bound is set.
struct EntryPoints {
#define EVDEV_ENTRY_POINT_FIELD(name) decltype(&::name) name;
    EVDEV_ENTRY_POINTS(EVDEV_ENTRY_POINT_FIELD)
#undef EVDEV_ENTRY_POINT_FIELD
};

extern EntryPoints entry_points;
extern int entry_points_bound;

// 1 when the table is complete, from an earlier call or now. 0 when the
// module or a name is missing; then the module is released and the table
// is empty.
int bind_entry_points();

}

#endif
