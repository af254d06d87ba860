// A message hook that the probe places on the dialog's thread: the system
// loads this module into the dialog's process, where the window's system menu
// can be read, and the hook copies its items into shared memory.
#include <windows.h>

#include <cstdio>

#include "menu_reader.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK ReadSystemMenuHook(int code, WPARAM wParam, LPARAM lParam) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == RegisterWindowMessageA(menu_reader::kRequest)) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, menu_reader::kMappingName);
        auto* items = mapping != nullptr
                          ? static_cast<menu_reader::Items*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                          : nullptr;
        if (items != nullptr) {
            HMENU menu = GetSystemMenu(msg->hwnd, FALSE);
            const int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
            items->count = count;
            for (int i = 0; i < count && i < menu_reader::kMaxItems; ++i) {
                MENUITEMINFOA info = {};
                info.cbSize = sizeof info;
                info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
                info.dwTypeData = items->item[i].text;
                info.cch = sizeof items->item[i].text;
                GetMenuItemInfoA(menu, i, TRUE, &info);
                items->item[i].type = info.fType;
                items->item[i].id = info.wID;
            }
            InterlockedExchange(&items->ready, 1);
            UnmapViewOfFile(items);
        }
        if (mapping != nullptr) CloseHandle(mapping);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
