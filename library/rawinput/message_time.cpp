#include "message_time.h"

#include "entry_points.h"
#include "state.h"

namespace kestrapod::rawinput {

int64_t message_time_us()
{
    const DWORD stamped = static_cast<DWORD>(entry_points.GetMessageTime());
    const DWORD now = entry_points.GetTickCount();
    TickLaps &clock = state.tick_laps;
    if (now < clock.last_tick)
        ++clock.laps;
    clock.last_tick = now;
    const int64_t now_ms = (static_cast<int64_t>(clock.laps) << 32) | now;
    // A message stamped before a wrap and read after it lies on the lap
    // before; the difference is taken signed, since a tick count read in
    // coarse steps may lag a little behind the message's own stamp.
    const int32_t age_ms = static_cast<int32_t>(now - stamped);
    return (now_ms - age_ms) * 1000;
}

}
