/* A plain C99 caller of the library: on a system without raw input it must
 * start, report no mice and stay idle. */
#include <stdio.h>

#include "kestrapod.h"

int main(void)
{
    InputEvent event = {7, 7, 7, 7, 7, 7};
    InputEventKind kind = DeviceLost;
    int32_t count = KestrapodStart();
    int32_t got = KestrapodNextEvent(&event);
    const char *label = KestrapodDeviceLabel(0);
    KestrapodStop();
    printf("mice: %d\n", (int)count);
    if (count != 0 || got != 0 || label != NULL || event.kind != 7 || event.reserved_b != 7 || kind != 4)
        return 1;
    return 0;
}
