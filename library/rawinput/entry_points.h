// Every system function the back end calls, bound by name at run time, all
// or nothing, once per process; and beside them the HID queries that name a
// device, which the back end does without when they cannot be had.
#ifndef KESTRAPOD_RAWINPUT_ENTRY_POINTS_H
#define KESTRAPOD_RAWINPUT_ENTRY_POINTS_H

#include "platform.h"

// The entries by module, in the order they are resolved.
#define RAWINPUT_USER32_ENTRY_POINTS(X) \
    X(GetRawInputDeviceInfoA)            \
    X(RegisterRawInputDevices)           \
    X(GetRawInputDeviceList)             \
    X(DefRawInputProc)                   \
    X(GetRawInputBuffer)                 \
    X(GetRawInputData)                   \
    X(CreateWindowExA)                   \
    X(RegisterClassExA)                  \
    X(UnregisterClassA)                  \
    X(DefWindowProcA)                    \
    X(PeekMessageA)                      \
    X(TranslateMessage)                  \
    X(DispatchMessageA)                  \
    X(DestroyWindow)                     \
    X(MsgWaitForMultipleObjects)         \
    X(GetRegisteredRawInputDevices)      \
    X(GetMessageTime)
#define RAWINPUT_ADVAPI32_ENTRY_POINTS(X) \
    X(RegOpenKeyExA)                      \
    X(RegQueryValueExA)                   \
    X(RegCloseKey)
#define RAWINPUT_KERNEL32_ENTRY_POINTS(X) \
    X(GetModuleHandleA)                   \
    X(GetTickCount)                       \
    X(InitializeCriticalSection)          \
    X(EnterCriticalSection)               \
    X(LeaveCriticalSection)               \
    X(CreateFileA)                        \
    X(CloseHandle)                        \
    X(WideCharToMultiByte)                \
    X(DeleteCriticalSection)
// Bound after the others, from hid.dll, all three or none.
#define RAWINPUT_HID_ENTRY_POINTS(X) \
    X(HidD_GetAttributes)            \
    X(HidD_GetProductString)         \
    X(HidD_GetSerialNumberString)

namespace kestrapod::rawinput {

// Each entry has the signature of the system function of its name. An entry
// may be called only once entry_points_bound is set.
struct EntryPoints {
#define RAWINPUT_ENTRY_POINT_FIELD(name) decltype(&::name) name;
    RAWINPUT_USER32_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
    RAWINPUT_ADVAPI32_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
    RAWINPUT_KERNEL32_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
    RAWINPUT_HID_ENTRY_POINTS(RAWINPUT_ENTRY_POINT_FIELD)
#undef RAWINPUT_ENTRY_POINT_FIELD
};

extern EntryPoints entry_points;
extern int entry_points_bound;
// Set when the HID entries are bound too; they may be called only then.
extern int hid_entry_points_bound;

// 1 when the table is complete, from an earlier call or now; 0 when a module
// or a name is missing. The HID entries are tried once, with the others: a
// system without them leaves them unbound and the result is still 1.
int bind_entry_points();

}

#endif
