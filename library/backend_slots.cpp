// The back ends this build offers, in the order KestrapodStart tries them.
#include "backend.h"
#include "rawinput/backend.h"

namespace {
const Backend *const no_backend = nullptr;
const Backend *const raw_input_backend = &RawInputBackend;
}

const Backend *const *const backend_slots[backend_slot_count] = {
    &no_backend,
    &raw_input_backend,
    &no_backend,
    &no_backend,
};
