/*
 * Fills the table of C library calls from the loaded module; once that has succeeded, later calls
 * return at once, and a failed attempt can be repeated.
 */
#include "entry_points.h"

#include <string.h>

#include "common/loader.h"

namespace kestrapod::evdev {

EntryPoints entry_points;
int entry_points_bound;

namespace {

int resolve_all(Module libc)
{
#define EVDEV_RESOLVE(name)                          \
    if (!bind_export(libc, entry_points.name, #name)) \
        return 0;
    EVDEV_ENTRY_POINTS(EVDEV_RESOLVE)
#undef EVDEV_RESOLVE
    return 1;
}

}

int bind_entry_points()
{
    if (entry_points_bound)
        return 1;
    const Module libc = load_module(libc_file, search_loader_path);
    if (!libc)
        return 0;
    if (resolve_all(libc)) {
        entry_points_bound = 1;
        return 1;
    }
    // Entries resolved before the missing name would otherwise outlive the module reference.
    memset(&entry_points, 0, sizeof entry_points);
    release_module(libc);
    return 0;
}

}
