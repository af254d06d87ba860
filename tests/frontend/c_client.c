/* A plain C99 caller of the library: on a system without raw input it must
 * start, report no mice and stay idle. */
#include <stdio.h>

#include "kestrapod.h"

int main(void)
{
    InputEvent event = {7, 7, 7, 7, 7, 7};
    KestrapodTimedEvent timed = {{7, 7, 7, 7, 7, 7}, 7, 7, 7};
    KestrapodDeviceInfo info = {sizeof(KestrapodDeviceInfo), 7, 7, {0}, {0}, {0}};
    InputEventKind kind = DeviceLost;
    int32_t count = KestrapodStart();
    int32_t got = KestrapodNextEvent(&event);
    int32_t got_timed = KestrapodNextTimedEvent(&timed) + KestrapodWaitTimedEvent(&timed, 0);
    int32_t described = KestrapodGetDeviceInfo(0, &info);
    const char *label = KestrapodDeviceLabel(0);
    int32_t handled = KestrapodHandleRawInput(&event);
    KestrapodStop();
    printf("mice: %d\n", (int)count);
    if (count != 0 || got != 0 || label != NULL || handled != 0 || event.kind != 7 || event.reserved_b != 7 ||
        kind != 4 || got_timed != 0 || timed.time_us != 7 || described != 0 || info.vendor_id != 7 ||
        EventsDropped != 6)
        return 1;
    return 0;
}
