#include "entry_points.h"

#include <string.h>

#include "common/loader.h"

namespace kestrapod::x11 {

EntryPoints entry_points;
int entry_points_bound;

namespace {

int resolve_all(Module libx11, Module libxi)
{
#define X11_RESOLVE(name)                               \
    if (!bind_export(module, entry_points.name, #name)) \
        return 0;
    Module module = libx11;
    X11_LIBX11_ENTRY_POINTS(X11_RESOLVE)
    module = libxi;
    X11_LIBXI_ENTRY_POINTS(X11_RESOLVE)
#undef X11_RESOLVE
    return 1;
}

}

int bind_entry_points()
{
    if (entry_points_bound)
        return 1;

    const Module libx11 = load_module(libx11_file, search_loader_path);
    if (!libx11)
        return 0;
    const Module libxi = load_module(libxi_file, search_loader_path);
    if (libxi && resolve_all(libx11, libxi)) {
        entry_points_bound = 1;
        return 1;
    }

    memset(&entry_points, 0, sizeof entry_points);
    if (libxi)
        release_module(libxi);
    release_module(libx11);
    return 0;
}

}
