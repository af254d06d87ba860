// What the system-menu hook hands back to the probe.
#ifndef KESTRAPOD_TESTS_DIALOG_MENU_READER_H
#define KESTRAPOD_TESTS_DIALOG_MENU_READER_H

#include <windows.h>

namespace menu_reader {

constexpr const char* kMappingName = "KestrapodDialogProbeMenu";
// Posted to the dialog to make the hook read that window's system menu.
constexpr const char* kRequest = "KestrapodDialogProbeReadMenu";
constexpr int kMaxItems = 32;

struct Item {
    UINT type;
    UINT id;
    char text[128];
};

struct Items {
    volatile LONG ready;
    int count;  // -1 when the window has no system menu
    Item item[kMaxItems];
};

}  // namespace menu_reader

#endif
