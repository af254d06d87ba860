#include "entry_points.h"

#include "common/loader.h"

namespace kestrapod::rawinput {

EntryPoints entry_points;
int entry_points_bound;

namespace {

// Stores what the look-up gives, null included; on failure releases the
// module once, leaving modules loaded before it as they are.
template <typename Function>
int resolve_entry_point(Module module, Function &entry, const char *name)
{
    if (bind_export(module, entry, name))
        return 1;
    release_module(module);
    return 0;
}

}

int bind_entry_points()
{
    if (entry_points_bound)
        return 1;

#define RAWINPUT_RESOLVE(name)                                  \
    if (!resolve_entry_point(module, entry_points.name, #name)) \
        return 0;

    Module module = load_module("user32.dll");
    if (!module)
        return 0;
    RAWINPUT_USER32_ENTRY_POINTS(RAWINPUT_RESOLVE)

    module = load_module("advapi32.dll");
    if (!module)
        return 0;
    RAWINPUT_ADVAPI32_ENTRY_POINTS(RAWINPUT_RESOLVE)

    module = load_module("kernel32.dll");
    if (!module)
        return 0;
    RAWINPUT_KERNEL32_ENTRY_POINTS(RAWINPUT_RESOLVE)
#undef RAWINPUT_RESOLVE

    entry_points_bound = 1;
    return 1;
}

}
