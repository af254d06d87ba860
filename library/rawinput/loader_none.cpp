// A system without the Windows modules: nothing loads, so binding fails and
// the back end reports no mice.
#include "loader.h"

namespace rawinput {

HMODULE load_module(const char *) { return nullptr; }

FARPROC find_export(HMODULE, const char *) { return nullptr; }

void release_module(HMODULE) {}

}
