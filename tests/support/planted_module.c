/* A file of a system module's name that anyone could put where a loader
 * looks: loaded, it leaves a mark where KESTRAPOD_PLANTED_MARK says. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void leave_mark(void)
{
    const char *path = getenv("KESTRAPOD_PLANTED_MARK");
    FILE *mark = path ? fopen(path, "w") : NULL;
    if (mark)
        fclose(mark);
}
