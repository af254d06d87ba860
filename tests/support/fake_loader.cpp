/*
 * Answers module loads, export look-ups and releases from the table in simulated_system, keeping
 * counts and scripted failures in one shared state. A load turns the first row whose file matches
 * into a handle made from that row's index. Look-ups and releases turn the handle back into the
 * index to reach the same row.
 */
#include "fake_loader.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

namespace fake_loader {

State state;

namespace {

// Module handles are these values plus the module's index.
constexpr uintptr_t first_module = 0x1000;

// With three modules, 0x1002 gives 2, while 0x1003 and null give -1.
int module_index(kestrapod::Module module)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(module);
    if (value < first_module || value >= first_module + simulated_system.module_count)
        return -1;
    return static_cast<int>(value - first_module);
}

// A null name is the program itself (see common/loader.h).
bool same_file(const char *a, const char *b)
{
    // Null matches only null, and neither comparison below may be given one.
    if (!a || !b)
        return a == b;
    return (simulated_system.file_names_ignore_case ? strcasecmp(a, b) : strcmp(a, b)) == 0;
}

bool removed(const char *name)
{
    for (int i = 0; i < state.removed_export_count; ++i)
        if (strcmp(state.removed_exports[i], name) == 0)
            return true;
    return false;
}

}

void reset() { memset(&state, 0, sizeof state); }

void heal()
{
    memset(state.load_fails, 0, sizeof state.load_fails);
    state.removed_export_count = 0;
    memset(state.failures, 0, sizeof state.failures);
}

void remove_export(const char *name)
{
    if (state.removed_export_count >= max_removed_exports)
        return;
    char *kept = state.removed_exports[state.removed_export_count++];
    // A name over 63 characters is cut, so removed() no longer matches the full name.
    strncpy(kept, name, max_export_name - 1);
    kept[max_export_name - 1] = 0;
}

}

// The loader seam, answered from the simulated system's table.
namespace kestrapod {

using fake_loader::simulated_system;
using fake_loader::state;

Module load_module(const char *file, uint32_t search)
{
    for (int i = 0; i < simulated_system.module_count; ++i) {
        if (!fake_loader::same_file(file, simulated_system.module_files[i]))
            continue;
        // Kept even when the load is then made to fail; the load count is not raised in that case.
        state.load_searches[i] = search;
        if (state.load_fails[i])
            return nullptr;
        ++state.loads[i];
        // The offset keeps row 0 from giving null, which means failure here.
        return reinterpret_cast<Module>(fake_loader::first_module + i);
    }
    return nullptr;
}

Export find_export(Module module, const char *name)
{
    // Counted first, so failed look-ups count too.
    ++state.lookups;
    const int index = fake_loader::module_index(module);
    if (index < 0 || fake_loader::removed(name))
        return nullptr;
    for (int i = 0; i < simulated_system.export_count; ++i) {
        const fake_loader::Export &e = simulated_system.exports[i];
        if (e.module == index && strcmp(e.name, name) == 0)
            return e.address;
    }
    return nullptr;
}

void release_module(Module module)
{
    const int index = fake_loader::module_index(module);
    if (index >= 0)
        ++state.releases[index];
}

}
