// The hidden message-only window that receives every mouse's raw input.
#ifndef KESTRAPOD_RAWINPUT_CAPTURE_WINDOW_H
#define KESTRAPOD_RAWINPUT_CAPTURE_WINDOW_H

#include <stdint.h>

#include "platform.h"

namespace kestrapod::rawinput {

constexpr char capture_class_name[] = "KestrapodRawInputCatcher";
constexpr char capture_window_title[] = "KestrapodRawInputMsgWindow";

// Registers the class, creates the window, makes the ring lock and
// registers the window for raw input in place of the caller's registration
// for mice (registration.h). 1 on success; on a
// failure, what was made before it stays for cleanup_capture_window (but a
// failed raw-input registration deletes the lock at once and changes
// nothing of the process's registration).
int setup_capture_window();

// Destroys the window, dispatching what still waits for it, and
// unregisters the class.
void cleanup_capture_window();

// Translates each WM_INPUT and then hands it on to the window of the
// caller's registration; takes in the mice that arrive and go.
LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Dispatches, one by one, the messages waiting for the capture window, as
// long as the ring has room for `room_each` more events before each: the
// rest stay queued with the system, where nothing is lost, until the
// caller has taken events. What the caller's own loop dispatches to the
// window is translated whatever the room.
void pump_capture_window(int32_t room_each);

}

#endif
