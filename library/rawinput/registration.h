// The process's raw-input registration for mice, which the library shares
// with its caller: Windows keeps one per kind of device for the whole
// process. The caller's is read at start and the capture window registered
// in its place; one the caller makes while the library runs is noticed and
// taken as the caller's, and the capture window registered again; the stop
// puts back the caller's latest. A caller that passes its own WM_INPUT in
// keeps its registration.
#ifndef KESTRAPOD_RAWINPUT_REGISTRATION_H
#define KESTRAPOD_RAWINPUT_REGISTRATION_H

#include <stdint.h>

#include "platform.h"

namespace kestrapod::rawinput {

// How often an empty poll looks whether the capture window still holds the
// registration, and the longest a wait sleeps between two polls. The slice
// is the longer, so that the poll after each slice finds a look due also by
// a tick count that moves in steps of 16 ms: a newer registration is seen
// within 100 ms of polls or waits.
constexpr DWORD registration_check_ms = 40;
constexpr DWORD wait_slice_ms = 50;

struct MiceRegistration {
    RAWINPUTDEVICE callers; // the caller's registration as last seen, when it had one
    int caller_has_one;
    int caller_feeds;       // the caller passed in a record of the library's mice
    DWORD checked_at;       // the tick count of the last look
    LPARAM handing_on;      // the WM_INPUT being handed on to the caller's window now, else 0
    int handing_on_mouse;   // and whether its record was one of the library's mice
};

// Reads the caller's registration and registers `window` in its place for
// raw input and device notices from every mouse, keeping the caller's
// choices about legacy mouse messages. 1 on success; on a failure the
// caller's registration is as it was.
int register_capture_window(HWND window);

// Looks, at most every registration_check_ms, whether the capture window
// still holds the registration. A newer one becomes the caller's and the
// window is registered again, unless the caller passes its input in, whose
// registration is then left to it (and given back to it if the window
// still holds the process's).
void check_registration_when_due();

// Puts back the caller's registration as last seen, or removes the
// window's when the caller had none; a registration the caller made since
// the last look stays as it is.
void end_registration();

// Hands a WM_INPUT of the capture window on to the window of the caller's
// registration, which it has, as the system would have delivered it there.
// `from_mouse`: whether its record was one of the library's mice.
void hand_on_to_caller(WPARAM wparam, LPARAM lparam, int from_mouse);

// The caller's own WM_INPUT (its lParam): read and translated as the
// capture window would, unless it is the one being handed on, which was
// read already. 1 when it came from one of the library's mice.
int32_t handle_raw_input(void *raw_input);

}

#endif
