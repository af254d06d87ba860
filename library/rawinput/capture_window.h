// The hidden message-only window that receives every mouse's raw input.
#ifndef KESTRAPOD_RAWINPUT_CAPTURE_WINDOW_H
#define KESTRAPOD_RAWINPUT_CAPTURE_WINDOW_H

#include "platform.h"

namespace rawinput {

constexpr char capture_class_name[] = "KestrapodRawInputCatcher";
constexpr char capture_window_title[] = "KestrapodRawInputMsgWindow";

// Null when there is no window; 0 when no class is registered.
extern HWND capture_window;
extern ATOM capture_class;

// Resets the ring, registers the class, creates the window, makes the ring
// lock and registers for raw input from every mouse. 1 on success; on a
// failure, what was made before it stays for cleanup_capture_window (but
// a failed raw-input registration deletes the lock at once).
int setup_capture_window();

// Destroys the window, dispatching what still waits for it, and
// unregisters the class.
void cleanup_capture_window();

// Ends the raw-input registration made by the set-up.
void remove_raw_input_registration();

LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Dispatches, one by one, the messages waiting for the capture window.
void pump_capture_window();

}

#endif
