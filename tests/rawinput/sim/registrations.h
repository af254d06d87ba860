// Readings of the process's raw-input registrations in the simulated system,
// and of what the test's windows received.
#ifndef KESTRAPOD_TESTS_LIFECYCLE_REGISTRATIONS_H
#define KESTRAPOD_TESTS_LIFECYCLE_REGISTRATIONS_H

#include <gtest/gtest.h>

#include <vector>

#include "kestrapod.h"
#include "sim.h"

namespace lifecycle {

constexpr USHORT generic = 1, mouse_usage = 2, keyboard_usage = 6;

// Every registration of the kinds a test makes: the page, mice, keyboards.
inline std::vector<sim::Registration> all_registrations()
{
    std::vector<sim::Registration> out;
    const USHORT kinds[][2] = {{generic, 0}, {generic, mouse_usage}, {generic, keyboard_usage}};
    for (const auto &kind : kinds) {
        const sim::Registration r = sim::registration_of(kind[0], kind[1]);
        if (r.active)
            out.push_back(r);
    }
    EXPECT_EQ(static_cast<int>(out.size()), sim::registration_count()) << "a registration of another kind";
    return out;
}

inline bool same_registration(const sim::Registration &a, const sim::Registration &b)
{
    return a.active == b.active && a.usage_page == b.usage_page && a.usage == b.usage && a.flags == b.flags &&
           a.target == b.target;
}

inline bool same_registrations(const std::vector<sim::Registration> &a, const std::vector<sim::Registration> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_registration(a[i], b[i]))
            return false;
    return true;
}

// The WM_INPUT messages the window of `target` received from `from` on.
inline std::vector<sim::Received> inputs_of(HWND target, int from = 0)
{
    std::vector<sim::Received> out;
    for (int i = from; i < sim::received_count(); ++i)
        if (sim::received(i).window == target && sim::received(i).message == WM_INPUT)
            out.push_back(sim::received(i));
    return out;
}

inline std::vector<InputEvent> drain_events()
{
    std::vector<InputEvent> out;
    InputEvent event;
    while (KestrapodNextEvent(&event))
        out.push_back(event);
    return out;
}

}

#endif
