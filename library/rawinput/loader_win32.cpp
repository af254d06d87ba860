/*
 * Hands module loading straight to the system; a failed load or look-up gives null.
 */
#include "loader.h"

namespace rawinput {

HMODULE load_module(const char *file) { return LoadLibraryA(file); }

FARPROC find_export(HMODULE module, const char *name) { return GetProcAddress(module, name); }

void release_module(HMODULE module) { FreeLibrary(module); }

}
