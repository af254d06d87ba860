#include "loader.h"

#include <dlfcn.h>

namespace kestrapod {

// Local binding keeps the module's symbols out of the caller's namespace.
// There is no system folder of Windows modules here: a file of such a name
// on the search path (an empty LD_LIBRARY_PATH entry is the current
// directory) is anyone's, and is never looked for.
Module load_module(const char *file, uint32_t search)
{
    if (search != search_loader_path)
        return nullptr;
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

Export find_export(Module module, const char *name) { return reinterpret_cast<Export>(dlsym(module, name)); }

void release_module(Module module) { dlclose(module); }

}
