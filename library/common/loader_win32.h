// The Windows loader's way to the system folder where the search flags are
// unknown, apart so that a test on a system that knows them can take it.
#ifndef KESTRAPOD_COMMON_LOADER_WIN32_H
#define KESTRAPOD_COMMON_LOADER_WIN32_H

#include "loader.h"

namespace kestrapod {

// Loads `file` by its full path in the system folder; null when it is not
// there, or the path does not fit MAX_PATH.
Module load_from_system_path(const char *file);

}

#endif
