/*
 * Fills one process-wide table by looking names up in two XCB libraries and the program itself.
 * The flag is set only after every lookup succeeded, and later calls then return at once. On
 * success the modules stay loaded, as the table points into them.
 */
#include "entry_points.h"

#include <string.h>

#include "common/loader.h"

namespace kestrapod::x11 {

EntryPoints entry_points;
int entry_points_bound;

namespace {

int resolve_all(Module libxcb, Module libxcb_xinput, Module process)
{
#define X11_RESOLVE(name)                               \
    if (!bind_export(module, entry_points.name, #name)) \
        return 0;
    // The macro reads this variable, so it is set before each list expands.
    Module module = libxcb;
    X11_LIBXCB_ENTRY_POINTS(X11_RESOLVE)
    module = libxcb_xinput;
    X11_LIBXCB_XINPUT_ENTRY_POINTS(X11_RESOLVE)
    module = process;
    X11_PROCESS_ENTRY_POINTS(X11_RESOLVE)
#undef X11_RESOLVE
    // A data object: its address is what the lookup gives.
    entry_points.xcb_input_id =
        reinterpret_cast<xcb_extension_t *>(find_export(libxcb_xinput, xinput_extension_name));
    return entry_points.xcb_input_id != nullptr;
}

}

int bind_entry_points()
{
    if (entry_points_bound)
        return 1;

    const Module libxcb = load_module(libxcb_file, search_loader_path);
    if (!libxcb)
        return 0;
    const Module libxcb_xinput = load_module(libxcb_xinput_file, search_loader_path);
    const Module process = load_module(process_file, search_loader_path);
    if (libxcb_xinput && process && resolve_all(libxcb, libxcb_xinput, process)) {
        entry_points_bound = 1;
        return 1;
    }

    // A failed lookup can leave earlier entries filled, and those would point into modules
    // released below.
    memset(&entry_points, 0, sizeof entry_points);
    if (process)
        release_module(process);
    if (libxcb_xinput)
        release_module(libxcb_xinput);
    release_module(libxcb);
    return 0;
}

}
