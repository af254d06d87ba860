// The public operations: choose one back end at start and forward to it.
#include "backend.h"

using kestrapod::Backend;

namespace {
const Backend *active_backend = nullptr;
}

extern "C" int32_t KestrapodStart(void)
{
    if (active_backend)
        return -1;

    int32_t result = -1;
    for (int i = 0; i < kestrapod::backend_slot_count && !active_backend; ++i) {
        const Backend *backend = *kestrapod::backend_slots[i];
        if (!backend)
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

extern "C" int32_t KestrapodNextEvent(InputEvent *event)
{
    return active_backend ? active_backend->next_event(*event) : 0;
}

extern "C" int32_t KestrapodWaitEvent(InputEvent *event, int32_t timeout_ms)
{
    return active_backend ? active_backend->wait_event(*event, timeout_ms) : 0;
}
