// The module loader: the only system functions the back end calls directly,
// used only to bind the entry points. On Windows they are the system's own;
// where there are no Windows modules, no module is ever found.
#ifndef KESTRAPOD_RAWINPUT_LOADER_H
#define KESTRAPOD_RAWINPUT_LOADER_H

#include "platform.h"

namespace rawinput {

HMODULE load_module(const char *file);
FARPROC find_export(HMODULE module, const char *name);
void release_module(HMODULE module);

}

#endif
