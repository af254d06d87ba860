// The back ends this build offers, in the order KestrapodStart tries them.
#include "backend.h"
#include "rawinput/backend.h"
#ifdef KESTRAPOD_X11
#include "x11/backend.h"
#endif

namespace {
const Backend *const no_backend = nullptr;
const Backend *const raw_input_backend = &RawInputBackend;
#ifdef KESTRAPOD_X11
const Backend *const x11_backend = &X11Backend;
const Backend *const x11_xwayland_backend = &X11XwaylandBackend;
#endif
}

#ifdef KESTRAPOD_X11
// On Linux the X11 back end answers on an X server. On Xwayland it leaves
// the mice to a back end that reads the input devices themselves, kept the
// third slot, and reports the merged pointer only when that one finds none.
const Backend *const *const backend_slots[backend_slot_count] = {
    &raw_input_backend,
    &x11_backend,
    &no_backend,
    &x11_xwayland_backend,
};
#else
const Backend *const *const backend_slots[backend_slot_count] = {
    &no_backend,
    &raw_input_backend,
    &no_backend,
    &no_backend,
};
#endif
