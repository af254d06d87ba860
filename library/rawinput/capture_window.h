// The hidden message-only window that receives every mouse's raw input.
#ifndef KESTRAPOD_RAWINPUT_CAPTURE_WINDOW_H
#define KESTRAPOD_RAWINPUT_CAPTURE_WINDOW_H

#include "platform.h"

namespace kestrapod::rawinput {

constexpr char capture_class_name[] = "KestrapodRawInputCatcher";
constexpr char capture_window_title[] = "KestrapodRawInputMsgWindow";

// Registers the class, creates the window, makes the ring lock, reads the
// process's registration for mice and registers the window for raw input
// and device notices from every mouse in its place. 1 on success; on a
// failure, what was made before it stays for cleanup_capture_window (but a
// failed raw-input registration deletes the lock at once and changes
// nothing of the process's registration).
int setup_capture_window();

// Destroys the window, dispatching what still waits for it, and
// unregisters the class.
void cleanup_capture_window();

// Puts back the process's registration for mice from before the set-up, or
// removes the set-up's own when there was none.
void end_raw_input_registration();

// Translates each WM_INPUT and then hands it on to the window of the
// earlier registration; takes in the mice that arrive and go.
LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Dispatches, one by one, the messages waiting for the capture window.
void pump_capture_window();

}

#endif
