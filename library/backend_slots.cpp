// The back ends this build offers, in the order KestrapodStart tries them:
// raw input where it runs (Windows, and the simulated Windows system of the
// tests), X11 on Linux.
#include "backend.h"
#ifdef KESTRAPOD_RAWINPUT
#include "rawinput/backend.h"
#endif
#ifdef KESTRAPOD_X11
#include "x11/backend.h"
#endif

namespace kestrapod {

namespace {
const Backend *const no_backend = nullptr;
#ifdef KESTRAPOD_RAWINPUT
const Backend *const raw_input_backend = &rawinput::backend;
#else
const Backend *const raw_input_backend = nullptr;
#endif
#ifdef KESTRAPOD_X11
const Backend *const x11_backend = &x11::backend;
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

}
