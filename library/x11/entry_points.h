// Every XCB function the back end calls, bound by name at run time, all or
// nothing, once per process: the library has no link-time X dependency.
// None of them waits for the server: requests are sent, and their replies
// and the events taken when they have come.
#ifndef KESTRAPOD_X11_ENTRY_POINTS_H
#define KESTRAPOD_X11_ENTRY_POINTS_H

#include "platform.h"

// The functions by module, in the order they are resolved.
#define X11_LIBXCB_ENTRY_POINTS(X) \
    X(xcb_connect)                 \
    X(xcb_disconnect)              \
    X(xcb_connection_has_error)    \
    X(xcb_get_file_descriptor)     \
    X(xcb_get_setup)               \
    X(xcb_setup_roots_iterator)    \
    X(xcb_screen_next)             \
    X(xcb_parse_display)           \
    X(xcb_prefetch_extension_data) \
    X(xcb_query_extension)         \
    X(xcb_intern_atom)             \
    X(xcb_create_window)           \
    X(xcb_flush)                   \
    X(xcb_poll_for_event)          \
    X(xcb_poll_for_queued_event)   \
    X(xcb_poll_for_reply)
#define X11_LIBXCB_XINPUT_ENTRY_POINTS(X)  \
    X(xcb_input_xi_query_version)         \
    X(xcb_input_xi_select_events_checked) \
    X(xcb_input_xi_query_device)          \
    X(xcb_input_xi_get_property)
// XCB hands out events and replies from the heap its malloc reaches; they go
// back through the free that the program's lookup finds, which pairs with it
// whatever allocator the program brings. The monotonic clock places the
// server's 32-bit time on its lap.
#define X11_PROCESS_ENTRY_POINTS(X) X(free) X(clock_gettime)

namespace kestrapod::x11 {

constexpr char libxcb_file[] = "libxcb.so.1";
constexpr char libxcb_xinput_file[] = "libxcb-xinput.so.0";
// The program itself, for the loader.
constexpr const char *process_file = nullptr;
// The XInput extension's identity, a data object of libxcb-xinput that its
// requests name.
constexpr char xinput_extension_name[] = "xcb_input_id";

// Each function entry has the signature of the function of its name. An
// entry may be used only once entry_points_bound is set.
struct EntryPoints {
#define X11_ENTRY_POINT_FIELD(name) decltype(&::name) name;
    X11_LIBXCB_ENTRY_POINTS(X11_ENTRY_POINT_FIELD)
    X11_LIBXCB_XINPUT_ENTRY_POINTS(X11_ENTRY_POINT_FIELD)
    X11_PROCESS_ENTRY_POINTS(X11_ENTRY_POINT_FIELD)
#undef X11_ENTRY_POINT_FIELD
    xcb_extension_t *xcb_input_id;
};

extern EntryPoints entry_points;
extern int entry_points_bound;

// 1 when the table is complete, from an earlier call or now. 0 when a
// module or a name is missing; then no module stays loaded and the table
// is empty.
int bind_entry_points();

}

#endif
