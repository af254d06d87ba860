// An event as the tests compare it: the four fields every kind may carry,
// printed readably when a comparison fails; and all the events waiting.
#ifndef KESTRAPOD_TESTS_SUPPORT_RECORDED_EVENT_H
#define KESTRAPOD_TESTS_SUPPORT_RECORDED_EVENT_H

#include <ostream>
#include <vector>

#include "kestrapod.h"

namespace recorded {

struct Event {
    int32_t kind, device, control, amount;
    bool operator==(const Event &o) const
    {
        return kind == o.kind && device == o.device && control == o.control && amount == o.amount;
    }
};

inline Event of(const InputEvent &e) { return {e.kind, e.device, e.control, e.amount}; }

// Everything KestrapodNextEvent hands out until it reports nothing. Each
// call gets a zeroed record, so a device notice reads 0 beyond its kind
// and device.
inline std::vector<Event> drain()
{
    std::vector<Event> events;
    InputEvent e = {};
    while ((e = InputEvent{}, KestrapodNextEvent(&e)))
        events.push_back(of(e));
    return events;
}

inline std::ostream &operator<<(std::ostream &out, const Event &e)
{
    return out << "{kind " << e.kind << ", device " << e.device << ", control " << e.control << ", amount "
               << e.amount << "}";
}

}

#endif
