/*
 * Polls once, then alternates sleeping for the time left with polling again, until an event comes,
 * the time runs out or the sleep ends the wait.
 */
#include "wait.h"

namespace kestrapod {

int32_t wait_for_event(InputEvent &event, EventStamp *stamp, int32_t timeout_ms, const Waiter &waiter)
{
    if (waiter.next_event(event, stamp))
        return 1;
    const uint64_t began = waiter.clock();
    for (;;) {
        int32_t remaining = -1;
        if (timeout_ms >= 0) {
            const uint32_t passed = waiter.ms_since(began);
            if (passed >= static_cast<uint32_t>(timeout_ms))
                return 0;
            // Counted from `began` each round, so early wakes add nothing: 100 with 30 passed
            // leaves 70.
            remaining = timeout_ms - static_cast<int32_t>(passed);
        }
        const Woken woken = waiter.sleep(remaining);
        if (woken == Woken::failed)
            return 0;
        // A wake for input of no mouse gives nothing; the wait goes on.
        if (waiter.next_event(event, stamp))
            return 1;
        if (woken == Woken::done)
            return 0;
    }
}

}
