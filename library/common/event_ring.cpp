#include "event_ring.h"

#include <string.h>

namespace kestrapod {

EventRing event_ring;

void reset_ring()
{
    memset(event_ring.slots, 0, sizeof event_ring.slots);
    event_ring.write = 0;
    event_ring.read = 0;
}

}
