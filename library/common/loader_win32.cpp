#include "loader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrapod {

Module load_module(const char *file) { return LoadLibraryA(file); }

Export find_export(Module module, const char *name)
{
    return reinterpret_cast<Export>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void release_module(Module module) { FreeLibrary(static_cast<HMODULE>(module)); }

}
