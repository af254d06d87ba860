#include "loader.h"

#include <dlfcn.h>

namespace kestrapod {

// Local binding keeps the module's symbols out of the caller's namespace.
Module load_module(const char *file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

Export find_export(Module module, const char *name) { return reinterpret_cast<Export>(dlsym(module, name)); }

void release_module(Module module) { dlclose(module); }

}
