// What every fuzz target shares: a library put back to its process-start
// state before each input, a byte reader, and a check that aborts.
#ifndef KESTRAPOD_FUZZ_HARNESS_H
#define KESTRAPOD_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/device_table.h"
#include "common/event_ring.h"
#include "kestrapod.h"
#include "rawinput/capture_window.h"
#include "rawinput/entry_points.h"
#include "rawinput/polling.h"
#include "rawinput/state.h"
#include "sim.h"

// A violated property is a finding: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            fprintf(stderr, "%s:%d: violated: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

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

// Reads the input front to back; past its end every read gives zeros.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    // Up to `room` bytes, as many as remain.
    size_t bytes(void *to, size_t room)
    {
        const size_t left = at < size ? size - at : 0;
        const size_t n = room < left ? room : left;
        memcpy(to, data + at, n);
        at += n;
        return n;
    }
};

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
