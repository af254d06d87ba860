/* A caller of the installed library: prints the version it was compiled
 * against, then starts the library, lists the mice with their labels, takes
 * what waits and what comes within a tenth of a second, and stops. */
#include <stdio.h>

#include <kestrapod.h>

int main(void)
{
    InputEvent event;
    int32_t waiting = 0;
    int32_t mice = KestrapodStart();
    int32_t i;

    printf("version %d.%d.%d\n", KESTRAPOD_VERSION_MAJOR, KESTRAPOD_VERSION_MINOR, KESTRAPOD_VERSION_PATCH);
    printf("mice: %d\n", (int)mice);
    for (i = 0; i < mice; ++i)
        printf("#%d %s\n", (int)i, KestrapodDeviceLabel((uint32_t)i));
    while (KestrapodNextEvent(&event))
        ++waiting;
    while (KestrapodWaitEvent(&event, 100))
        ++waiting;
    printf("events: %d\n", (int)waiting);
    KestrapodStop();
    return mice < 0 ? 1 : 0;
}
