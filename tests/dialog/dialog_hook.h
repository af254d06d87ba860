// The probe's message hook inside the dialog's process, and what it hands
// back. The probe places the hook on the dialog's thread, so the system loads
// this module into that process, and the dialog's own thread acts on each
// request as it takes the request from its queue.
#ifndef KESTRAPOD_TESTS_DIALOG_DIALOG_HOOK_H
#define KESTRAPOD_TESTS_DIALOG_DIALOG_HOOK_H

#include <windows.h>

namespace dialog_hook {

constexpr const char* kMappingName = "KestrapodDialogProbeHook";
// Posted to the dialog, with one of the actions below as its wParam.
constexpr const char* kRequest = "KestrapodDialogProbeRequest";
// Copy the window's system menu into `menu`.
constexpr WPARAM kReadSystemMenu = 1;
// Post `clicks_wanted` WM_LBUTTONDOWN messages to the window, all at once:
// they are all queued before the dialog's thread can take the first.
constexpr WPARAM kPostClicks = 2;
constexpr int kMaxItems = 32;

struct Item {
    UINT type;
    UINT id;
    char text[128];
};

struct Shared {
    volatile LONG menu_ready;
    int menu_count;  // -1 when the window has no system menu
    Item item[kMaxItems];
    volatile LONG clicks_wanted;  // taken (set back to 0) by the hook as it posts them
    volatile LONG clicks_posted;
};

}  // namespace dialog_hook

#endif
