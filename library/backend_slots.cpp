// The back ends this build offers, in the order KestrapodStart tries them:
// X11 first on Linux, since an X server needs no permission to read its
// mice; raw input where it runs (Windows, and the simulated Windows system
// of the tests); then the input devices, which answer where there is no X
// server.
#include "backend.h"
#ifdef KESTRAPOD_RAWINPUT
#include "rawinput/backend.h"
#endif
#ifdef KESTRAPOD_X11
#include "x11/backend.h"
#endif
#ifdef KESTRAPOD_EVDEV
#include "evdev/backend.h"
#endif

namespace kestrapod {

namespace {
#ifdef KESTRAPOD_RAWINPUT
const Backend *const raw_input_backend = &rawinput::backend;
#else
const Backend *const raw_input_backend = nullptr;
#endif
#ifdef KESTRAPOD_X11
const Backend *const x11_backend = &x11::backend;
const Backend *const x11_xwayland_backend = &x11::xwayland_backend;
#else
const Backend *const x11_backend = nullptr;
const Backend *const x11_xwayland_backend = nullptr;
#endif
#ifdef KESTRAPOD_EVDEV
const Backend *const evdev_backend = &evdev::backend;
#else
const Backend *const evdev_backend = nullptr;
#endif
}

// Raw input is the second slot. The X11 back end comes first; on Xwayland it
// leaves the mice to a back end that reads the input devices themselves,
// kept the third slot, and its Xwayland record, last, reports the merged
// pointer only when that one finds none.
const Backend *const *const backend_slots[backend_slot_count] = {
    &x11_backend,
    &raw_input_backend,
    &evdev_backend,
    &x11_xwayland_backend,
};

// The last slot is X11's too: on Xwayland, its one merged mouse.
const char *const backend_slot_names[backend_slot_count] = {"x11", "rawinput", "evdev", "x11"};

}
