// The probe's message hook on the dialog's thread (see dialog_hook.h).
#include <windows.h>

#include "dialog_hook.h"

namespace {

void read_system_menu(HWND window, dialog_hook::Shared* shared) {
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
    // The full count is stored even above kMaxItems: a menu of 40 items gives 40 here, but only
    // the first 32 entries are filled. With no menu, -1 also keeps the loop from running.
    shared->menu_count = count;
    for (int i = 0; i < count && i < dialog_hook::kMaxItems; ++i) {
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = shared->item[i].text;
        info.cch = sizeof shared->item[i].text;
        GetMenuItemInfoA(menu, i, TRUE, &info);
        shared->item[i].type = info.fType;
        shared->item[i].id = info.wID;
    }
    // Set last, because the probe polls this flag and copies the whole block once it is nonzero.
    InterlockedExchange(&shared->menu_ready, 1);
}

// Taking the count first makes a repeated request post nothing more.
void post_clicks(HWND window, dialog_hook::Shared* shared) {
    const LONG clicks = InterlockedExchange(&shared->clicks_wanted, 0);
    for (LONG i = 0; i < clicks; ++i) PostMessageA(window, WM_LBUTTONDOWN, 0, 0);
    // Added after the posting, so the probe's wait for its earlier total plus the clicks ends only
    // once they are queued. With 2 wanted, the first request adds 2 and a repeat adds 0.
    InterlockedExchangeAdd(&shared->clicks_posted, clicks);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK DialogProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    // A message peeked at with PM_NOREMOVE stays queued and would come by again, so only its
    // removal counts. Registering the same string gives both processes the same message number.
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == RegisterWindowMessageA(dialog_hook::kRequest)) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, dialog_hook::kMappingName);
        auto* shared = mapping != nullptr
                           ? static_cast<dialog_hook::Shared*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                           : nullptr;
        if (shared != nullptr) {
            if (msg->wParam == dialog_hook::kReadSystemMenu) read_system_menu(msg->hwnd, shared);
            if (msg->wParam == dialog_hook::kPostClicks) post_clicks(msg->hwnd, shared);
            UnmapViewOfFile(shared);
        }
        if (mapping != nullptr) CloseHandle(mapping);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
