// An event as the tests compare it: the four fields every kind may carry,
// printed readably when a comparison fails.
#ifndef KESTRAPOD_TESTS_COMMON_RECORDED_EVENT_H
#define KESTRAPOD_TESTS_COMMON_RECORDED_EVENT_H

#include <ostream>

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

inline std::ostream &operator<<(std::ostream &out, const Event &e)
{
    return out << "{kind " << e.kind << ", device " << e.device << ", control " << e.control << ", amount "
               << e.amount << "}";
}

}

#endif
