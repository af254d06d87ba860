#include "loader_win32.h"

#include <string.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrapod {

static_assert(search_system_folder == LOAD_LIBRARY_SEARCH_SYSTEM32, "the loader's own flag");

Module load_from_system_path(const char *file)
{
    char path[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
    const size_t name = strlen(file);
    // 0 is a failure; a size at or above the room is the room it wanted.
    if (folder == 0 || folder >= MAX_PATH || folder + 1 + name >= MAX_PATH)
        return nullptr;
    path[folder] = '\\';
    memcpy(path + folder + 1, file, name + 1);
    // The module's own imports are then looked for beside it, in the
    // system folder, before the program's.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

Module load_module(const char *file, uint32_t search)
{
    const HMODULE module = LoadLibraryExA(file, nullptr, search);
    // Systems from before the search flags (Windows 7 without its update
    // KB2533623) refuse them as an invalid parameter.
    if (module || search != search_system_folder || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    return load_from_system_path(file);
}

Export find_export(Module module, const char *name)
{
    return reinterpret_cast<Export>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void release_module(Module module) { FreeLibrary(static_cast<HMODULE>(module)); }

}
