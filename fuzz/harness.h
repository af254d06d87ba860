// What the raw-input fuzz targets share: a library put back to its
// process-start state before each input, on a fresh simulated machine.
#ifndef KESTRAPOD_FUZZ_HARNESS_H
#define KESTRAPOD_FUZZ_HARNESS_H

#include "check.h"
#include "common/device_table.h"
#include "common/event_ring.h"
#include "kestrapod.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/polling.h"
#include "rawinput/state.h"
#include "sim.h"

namespace fuzz {

// The library's state lives for the process; each input starts from the
// state a fresh process has, on a fresh simulated machine.
inline void reset_library()
{
    KestrapodStop();
    kestrapod::device_table = {};
    kestrapod::event_ring = {};
    kestrapod::rawinput::state = {};
    kestrapod::rawinput::entry_points = {};
    kestrapod::rawinput::entry_points_bound = 0;
    sim::reset();
}

// The state table's invariants, whatever happened before.
inline void check_invariants()
{
    using namespace kestrapod;
    FUZZ_CHECK(device_table.count >= 0 && device_table.count <= max_devices);
    FUZZ_CHECK(event_ring.read >= 0 && event_ring.read < ring_slots);
    FUZZ_CHECK(event_ring.write >= 0 && event_ring.write < ring_slots);
    for (int32_t i = 0; i < device_table.count; ++i)
        FUZZ_CHECK(memchr(device_table.slots[i].label, 0, device_label_size) != nullptr);
    FUZZ_CHECK(sim::lock_misuse() == 0);
    FUZZ_CHECK(sim::lock().depth == 0);
    FUZZ_CHECK(sim::open_keys() == 0);
}

}

#endif
