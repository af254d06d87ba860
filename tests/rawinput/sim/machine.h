// A simulated machine with numbered mice, and readings of the call log.
#ifndef KESTRAPOD_TESTS_RAWINPUT_SIM_MACHINE_H
#define KESTRAPOD_TESTS_RAWINPUT_SIM_MACHINE_H

#include <stdio.h>

#include "kestrapod.h"
#include "sim.h"

namespace lifecycle {

constexpr int max_mice = 8;

// Adds `count` mice numbered from `first`, each with its own device key and
// description "Test mouse <number>", and returns their handles in `handles`.
inline void add_mice(int count, HANDLE *handles = nullptr, int first = 0)
{
    for (int n = 0; n < count && n < max_mice; ++n) {
        const int i = first + n;
        char label[32];
        snprintf(label, sizeof label, "Test mouse %d", i);
        const HANDLE handle = sim::add_hid_mouse(i, label);
        if (handles)
            handles[n] = handle;
    }
}

// The first entry of `call` in the log at or after `from`, or -1.
inline int find_call(sim::Call call, int from = 0)
{
    for (int i = from; i < sim::call_log_length(); ++i)
        if (sim::call_log(i) == call)
            return i;
    return -1;
}

// Whether the ring lock was held, by the log's enters and leaves, at any
// entry of `call` from `from` on.
inline bool lock_held_at(sim::Call call, int from = 0)
{
    int depth = 0;
    for (int i = from; i < sim::call_log_length(); ++i) {
        const sim::Call c = sim::call_log(i);
        if (c == sim::Call::EnterCriticalSection)
            ++depth;
        else if (c == sim::Call::LeaveCriticalSection)
            --depth;
        else if (c == call && depth != 0)
            return true;
    }
    return false;
}

inline bool same_event(const InputEvent &a, const InputEvent &b)
{
    return a.kind == b.kind && a.device == b.device && a.control == b.control && a.amount == b.amount &&
           a.reserved_a == b.reserved_a && a.reserved_b == b.reserved_b;
}

// A record full of values no event carries, to tell an untouched one.
inline InputEvent caller_record() { return InputEvent{91, 92, 93, 94, 95, 96}; }

}

#endif
