// The back ends this build offers, in the order KestrapodStart tries them.
#include "backend.h"
#include "rawinput/backend.h"
#ifdef KESTRAPOD_X11
#include "x11/backend.h"
#endif
#ifdef KESTRAPOD_EVDEV
#include "evdev/backend.h"
#endif

namespace {
const Backend *const no_backend = nullptr;
const Backend *const raw_input_backend = &RawInputBackend;
#ifdef KESTRAPOD_X11
const Backend *const x11_backend = &X11Backend;
#else
const Backend *const x11_backend = nullptr;
#endif
// After X11: an X server needs no permission to read its mice, and the
// input devices answer where there is none.
#ifdef KESTRAPOD_EVDEV
const Backend *const evdev_backend = &EvdevBackend;
#else
const Backend *const evdev_backend = nullptr;
#endif
}

const Backend *const *const backend_slots[backend_slot_count] = {
    &raw_input_backend,
    &x11_backend,
    &evdev_backend,
    &no_backend,
};

const char *const backend_slot_names[backend_slot_count] = {"rawinput", "x11", "evdev", ""};
