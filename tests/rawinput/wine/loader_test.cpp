// The module loader on the real system: a module is taken from the system
// folder alone, by the search flag or, where that is unknown, by its full
// path there; a file of its name beside the program or in the current
// directory never is.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <windows.h>

#include "common/loader.h"
#include "common/loader_win32.h"

using kestrapod::load_from_system_path;
using kestrapod::load_module;
using kestrapod::search_system_folder;

namespace {

std::string folder_of(const std::string &path) { return path.substr(0, path.find_last_of('\\')); }

std::string file_of(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

std::string system_folder()
{
    char path[MAX_PATH] = {};
    GetSystemDirectoryA(path, MAX_PATH);
    return path;
}

bool same_path(const std::string &a, const std::string &b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// The two planted files: one the build put beside this program, one in a
// folder of its own that the test makes the current directory.
constexpr char beside[] = "kestrapod_planted_beside.dll";
constexpr char current[] = "kestrapod_planted_current.dll";

// A folder of the test's own holding the second plant, current while it lives.
struct FolderWithPlant {
    std::string folder, plant;
    char before[MAX_PATH] = {};

    FolderWithPlant()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "kestrapod_loader_" + std::to_string(GetCurrentProcessId());
        plant = folder + "\\" + current;
        CreateDirectoryA(folder.c_str(), nullptr);
        CopyFileA((folder_of(file_of(nullptr)) + "\\planted\\" + current).c_str(), plant.c_str(), FALSE);
        GetCurrentDirectoryA(MAX_PATH, before);
        SetCurrentDirectoryA(folder.c_str());
    }
    ~FolderWithPlant()
    {
        SetCurrentDirectoryA(before);
        DeleteFileA(plant.c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

}

TEST(Loader, ASystemModuleComesFromTheSystemFolder)
{
    for (const char *name : {"user32.dll", "advapi32.dll", "kernel32.dll"}) {
        const HMODULE module = static_cast<HMODULE>(load_module(name, search_system_folder));
        ASSERT_NE(module, nullptr) << name;
        EXPECT_TRUE(same_path(folder_of(file_of(module)), system_folder())) << file_of(module);
    }
}

TEST(Loader, AFileBesideTheProgramOrInTheCurrentDirectoryIsNeverTaken)
{
    const FolderWithPlant place;
    char here[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, here);
    ASSERT_TRUE(same_path(here, place.folder));
    ASSERT_NE(GetFileAttributesA(place.plant.c_str()), INVALID_FILE_ATTRIBUTES);
    for (const char *name : {beside, current}) {
        EXPECT_EQ(load_module(name, search_system_folder), nullptr) << name;
        EXPECT_EQ(load_from_system_path(name), nullptr) << name;
    }
    // An ordinary search finds both; asked after, since a module once loaded
    // is found again by its name alone.
    for (const char *name : {beside, current}) {
        const HMODULE found = LoadLibraryA(name);
        EXPECT_NE(found, nullptr) << name;
        if (found)
            FreeLibrary(found);
    }
}

TEST(Loader, TheFullPathUnderTheSystemFolderLoadsTheSystemsModule)
{
    const HMODULE module = static_cast<HMODULE>(load_from_system_path("user32.dll"));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(same_path(folder_of(file_of(module)), system_folder())) << file_of(module);
    EXPECT_NE(GetProcAddress(module, "GetRawInputDeviceList"), nullptr);
}

// The path is built in a buffer of MAX_PATH: a name that just fits with the
// folder is loaded (a copy of a planted DLL put into the system folder for
// the test), one a character longer is refused, not cut short.
TEST(Loader, ANameJustTooLongForThePathIsRefused)
{
    const std::string folder = system_folder();
    const std::string fits(MAX_PATH - 1 - folder.size() - 1 - 4, 'k');
    const std::string fitting = fits + ".dll";
    const std::string path = folder + "\\" + fitting;
    ASSERT_EQ(path.size(), static_cast<size_t>(MAX_PATH - 1));
    ASSERT_TRUE(CopyFileA((folder_of(file_of(nullptr)) + "\\" + beside).c_str(), path.c_str(), FALSE));
    const HMODULE module = static_cast<HMODULE>(load_from_system_path(fitting.c_str()));
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(load_from_system_path((fits + "k.dll").c_str()), nullptr);
    EXPECT_EQ(load_from_system_path(std::string(MAX_PATH * 2, 'k').c_str()), nullptr);
    if (module)
        FreeLibrary(module);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}
