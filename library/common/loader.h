// The module loader: the only system functions a back end calls directly,
// used only to bind its entry points by name. Windows' loader on Windows,
// the dynamic linker elsewhere.
#ifndef KESTRAPOD_COMMON_LOADER_H
#define KESTRAPOD_COMMON_LOADER_H

#include <stdint.h>

namespace kestrapod {

using Module = void *;
using Export = void (*)();

// Where the loader may look for a module, as Windows' LoadLibraryExA takes
// it. A module of the system comes from the system folder alone: the
// program's folder and the current directory, searched first otherwise,
// may hold anyone's file of that name. The dynamic linker has no such
// folder; it finds a library by its soname in its own way.
constexpr uint32_t search_loader_path = 0;
constexpr uint32_t search_system_folder = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32

// Null when the module cannot be loaded, or the name is not exported. On
// Linux a null `file` is the program itself: a name looked up there is what
// every module's own calls of that name reach (a C library's allocator
// replaced in the program included).
Module load_module(const char *file, uint32_t search);
Export find_export(Module module, const char *name);
void release_module(Module module);

// Looks `name` up in `module` into an entry of the named function's own
// type; 1 when it was found.
template <typename Function> int bind_export(Module module, Function &entry, const char *name)
{
    entry = reinterpret_cast<Function>(find_export(module, name));
    return entry != nullptr;
}

}

#endif
