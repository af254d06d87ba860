// The public operations: choose one back end at start and forward to it.
#include <stdlib.h>
#include <string.h>

#include "backend.h"

using kestrapod::Backend;
using kestrapod::backend_slot_count;
using kestrapod::backend_slot_names;
using kestrapod::backend_slots;
using kestrapod::EventStamp;

namespace {

const Backend *active_backend = nullptr;

// Names the back end to use, and no other; unset or empty, every slot is
// tried in turn.
constexpr char backend_variable[] = "KESTRAPOD_BACKEND";

bool names_a_backend(const char *name)
{
    for (int i = 0; i < backend_slot_count; ++i)
        if (*backend_slots[i] && strcmp(backend_slot_names[i], name) == 0)
            return true;
    return false;
}

}

extern "C" int32_t KestrapodStart(void)
{
    if (active_backend)
        return -1;

    const char *chosen = getenv(backend_variable);
    if (chosen && !*chosen)
        chosen = nullptr;
    // A name of no back end of this build finds no mouse.
    if (chosen && !names_a_backend(chosen))
        return 0;

    int32_t result = -1;
    for (int i = 0; i < backend_slot_count && !active_backend; ++i) {
        const Backend *backend = *backend_slots[i];
        if (!backend || (chosen && strcmp(backend_slot_names[i], chosen) != 0))
            continue;
        const int32_t found = backend->start();
        if (found > result)
            result = found;
        if (found > 0)
            active_backend = backend;
    }
    return result;
}

extern "C" void KestrapodStop(void)
{
    if (active_backend)
        active_backend->stop();
    active_backend = nullptr;
}

extern "C" const char *KestrapodDeviceLabel(uint32_t index)
{
    return active_backend ? active_backend->device_label(index) : nullptr;
}

// The plain calls take the same events as the timed ones, without the stamp.
extern "C" int32_t KestrapodNextEvent(InputEvent *event)
{
    return active_backend ? active_backend->next_event(*event, nullptr) : 0;
}

extern "C" int32_t KestrapodWaitEvent(InputEvent *event, int32_t timeout_ms)
{
    return active_backend ? active_backend->wait_event(*event, nullptr, timeout_ms) : 0;
}

namespace {

int32_t with_stamp(KestrapodTimedEvent &event, int32_t taken, const EventStamp &stamp)
{
    if (taken)
        kestrapod::copy_stamp(event, stamp);
    return taken;
}

}

extern "C" int32_t KestrapodNextTimedEvent(KestrapodTimedEvent *event)
{
    if (!active_backend)
        return 0;
    EventStamp stamp;
    return with_stamp(*event, active_backend->next_event(event->event, &stamp), stamp);
}

extern "C" int32_t KestrapodWaitTimedEvent(KestrapodTimedEvent *event, int32_t timeout_ms)
{
    if (!active_backend)
        return 0;
    EventStamp stamp;
    return with_stamp(*event, active_backend->wait_event(event->event, &stamp, timeout_ms), stamp);
}

extern "C" int32_t KestrapodGetDeviceInfo(uint32_t index, KestrapodDeviceInfo *info)
{
    return active_backend && info ? active_backend->device_info(index, *info) : 0;
}

extern "C" int32_t KestrapodHandleRawInput(void *raw_input)
{
    if (!active_backend || !active_backend->handle_raw_input)
        return 0;
    return active_backend->handle_raw_input(raw_input);
}
