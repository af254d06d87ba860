#include "entry_points.h"

#include "common/loader.h"

namespace kestrapod::rawinput {

EntryPoints entry_points;
int entry_points_bound;
int hid_entry_points_bound;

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

// Only the device records need them: a system without hid.dll, or with one
// that lacks a name, names no device and works on. Never a file of its name
// elsewhere than the system folder.
void bind_hid_entry_points()
{
    const Module module = load_module("hid.dll", search_system_folder);
    if (!module)
        return;
    int found = 1;
#define RAWINPUT_RESOLVE_HID(name) found = found && bind_export(module, entry_points.name, #name);
    RAWINPUT_HID_ENTRY_POINTS(RAWINPUT_RESOLVE_HID)
#undef RAWINPUT_RESOLVE_HID
    if (found) {
        hid_entry_points_bound = 1;
        return;
    }
#define RAWINPUT_CLEAR_HID(name) entry_points.name = nullptr;
    RAWINPUT_HID_ENTRY_POINTS(RAWINPUT_CLEAR_HID)
#undef RAWINPUT_CLEAR_HID
    release_module(module);
}

}

int bind_entry_points()
{
    if (entry_points_bound)
        return 1;

#define RAWINPUT_RESOLVE(name)                                  \
    if (!resolve_entry_point(module, entry_points.name, #name)) \
        return 0;

    // Each from the system folder alone, never a file of its name elsewhere.
    Module module = load_module("user32.dll", search_system_folder);
    if (!module)
        return 0;
    RAWINPUT_USER32_ENTRY_POINTS(RAWINPUT_RESOLVE)

    module = load_module("advapi32.dll", search_system_folder);
    if (!module)
        return 0;
    RAWINPUT_ADVAPI32_ENTRY_POINTS(RAWINPUT_RESOLVE)

    module = load_module("kernel32.dll", search_system_folder);
    if (!module)
        return 0;
    RAWINPUT_KERNEL32_ENTRY_POINTS(RAWINPUT_RESOLVE)
#undef RAWINPUT_RESOLVE

    bind_hid_entry_points();
    entry_points_bound = 1;
    return 1;
}

}
