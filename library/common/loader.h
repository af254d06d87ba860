// The module loader: the only system functions a back end calls directly,
// used only to bind its entry points by name. Windows' loader on Windows,
// the dynamic linker elsewhere.
#ifndef KESTRAPOD_COMMON_LOADER_H
#define KESTRAPOD_COMMON_LOADER_H

namespace kestrapod {

using Module = void *;
using Export = void (*)();

// Null when the module cannot be loaded, or the name is not exported.
Module load_module(const char *file);
Export find_export(Module module, const char *name);
void release_module(Module module);

}

#endif
