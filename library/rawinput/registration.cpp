#include "registration.h"

#include "capture_window.h"
#include "entry_points.h"
#include "state.h"
#include "translate.h"

namespace kestrapod::rawinput {

namespace {

// Generic-desktop mice.
constexpr USHORT usage_page_generic = 1;
constexpr USHORT usage_mouse = 2;

// How many registrations of the process are read; far more kinds of device
// than a program registers. With more, the one for mice counts as unknown.
constexpr UINT max_registrations = 64;

BOOL register_mice(DWORD flags, HWND target)
{
    RAWINPUTDEVICE device = {};
    device.usUsagePage = usage_page_generic;
    device.usUsage = usage_mouse;
    device.dwFlags = flags;
    device.hwndTarget = target;
    return entry_points.RegisterRawInputDevices(&device, 1, sizeof device);
}

// The process's registration for mice into `found`: 1 when there is one, 0
// when there is none, -1 when the registrations cannot be read.
int read_registration(RAWINPUTDEVICE &found)
{
    RAWINPUTDEVICE registered[max_registrations];
    UINT room = max_registrations;
    const UINT listed = entry_points.GetRegisteredRawInputDevices(registered, &room, sizeof(RAWINPUTDEVICE));
    if (listed == static_cast<UINT>(-1))
        return -1;
    for (UINT i = 0; i < listed && i < max_registrations; ++i)
        if (registered[i].usUsagePage == usage_page_generic && registered[i].usUsage == usage_mouse) {
            found = registered[i];
            return 1;
        }
    return 0;
}

// Takes what was read as the caller's: a registration of another window's,
// or none. One of the capture window's own is never the caller's.
void take_as_callers(int read, const RAWINPUTDEVICE &found)
{
    state.registration.caller_has_one = read > 0;
    if (read > 0)
        state.registration.callers = found;
}

bool callers_excludes_mice()
{
    return (state.registration.callers.dwFlags & RIDEV_EXMODEMASK) == RIDEV_EXCLUDE;
}

// The library's own flags (input in the background, notices of mice that
// arrive and go), and those of the caller's registration that decide what
// else the system delivers: without legacy mouse messages, and with clicks
// that do not activate other windows.
DWORD registration_flags()
{
    const MiceRegistration &r = state.registration;
    DWORD flags = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;
    if (r.caller_has_one && (r.callers.dwFlags & RIDEV_EXMODEMASK) == RIDEV_NOLEGACY)
        flags |= RIDEV_NOLEGACY | (r.callers.dwFlags & RIDEV_CAPTUREMOUSE);
    return flags;
}

// The caller's registration back in place. Where the system refuses its
// window because it has gone since, nothing of it is left to put back.
bool put_back_callers()
{
    MiceRegistration &r = state.registration;
    if (r.caller_has_one && entry_points.RegisterRawInputDevices(&r.callers, 1, sizeof r.callers))
        return true;
    r.caller_has_one = 0;
    return false;
}

// A caller that passes its input in keeps a registration that brings it
// mice; with none, or an exclusion of mice, nothing reaches it to pass on.
bool left_to_caller()
{
    return state.registration.caller_feeds && state.registration.caller_has_one && !callers_excludes_mice();
}

void check_registration()
{
    RAWINPUTDEVICE found;
    const int read = read_registration(found);
    if (read < 0)
        return;
    if (read > 0 && found.hwndTarget == state.capture_window) {
        if (left_to_caller())
            put_back_callers();
        return;
    }
    take_as_callers(read, found);
    if (!left_to_caller())
        register_mice(registration_flags(), state.capture_window);
}

}

int register_capture_window(HWND window)
{
    state.registration = MiceRegistration{};
    RAWINPUTDEVICE found;
    take_as_callers(read_registration(found), found);
    state.registration.checked_at = entry_points.GetTickCount();
    return register_mice(registration_flags(), window) != 0;
}

void check_registration_when_due()
{
    const DWORD now = entry_points.GetTickCount();
    if (now - state.registration.checked_at < registration_check_ms)
        return;
    state.registration.checked_at = now;
    check_registration();
}

void end_registration()
{
    RAWINPUTDEVICE found;
    const int read = read_registration(found);
    // One the caller made since the last look is its latest, and none at
    // all is what it left: either stays.
    if (read == 0 || (read > 0 && found.hwndTarget != state.capture_window))
        return;
    if (!put_back_callers())
        register_mice(RIDEV_REMOVE, nullptr);
}

// The caller's window gets what it would have got without the library: with
// no sink of its own, only input that came while the program was in front.
void hand_on_to_caller(WPARAM wparam, LPARAM lparam, int from_mouse)
{
    MiceRegistration &r = state.registration;
    if (!r.callers.hwndTarget || callers_excludes_mice())
        return;
    const DWORD sinks = RIDEV_INPUTSINK | RIDEV_EXINPUTSINK;
    if (!(r.callers.dwFlags & sinks) && GET_RAWINPUT_CODE_WPARAM(wparam) != RIM_INPUT)
        return;
    MSG message = {};
    message.hwnd = r.callers.hwndTarget;
    message.message = WM_INPUT;
    message.wParam = wparam;
    message.lParam = lparam;
    // Its window may pass the record back in; it is not read twice.
    r.handing_on = lparam;
    r.handing_on_mouse = from_mouse;
    // The system dispatches only to a window that still exists and belongs
    // to this thread; anything else it refuses.
    entry_points.DispatchMessageA(&message);
    r.handing_on = 0;
}

int32_t handle_raw_input(void *raw_input)
{
    if (!raw_input)
        return 0;
    MiceRegistration &r = state.registration;
    const LPARAM lparam = reinterpret_cast<LPARAM>(raw_input);
    const int from_mouse =
        r.handing_on == lparam ? r.handing_on_mouse : read_raw_input(static_cast<HRAWINPUT>(raw_input));
    if (from_mouse <= 0)
        return 0;
    // The caller's registration brings it the mice, and it passes them in:
    // from now on that registration is its own, and given back at once if
    // the capture window holds the process's.
    if (!r.caller_feeds) {
        r.caller_feeds = 1;
        check_registration();
    }
    return 1;
}

}
