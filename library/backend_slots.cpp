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
#else
const Backend *const x11_backend = nullptr;
#endif
}

const Backend *const *const backend_slots[backend_slot_count] = {
    &no_backend,
    &raw_input_backend,
    &x11_backend,
    &no_backend,
};
