// The back end's own connection to the X server: opened at start, closed at
// stop. The caller's connections and windows are never touched.
#ifndef KESTRAPOD_X11_CONNECTION_H
#define KESTRAPOD_X11_CONNECTION_H

#include "platform.h"

namespace kestrapod::x11 {

// Connects to the display named by DISPLAY and checks that it offers
// XInput 2.0 or later. 1 on success; 0 with nothing left open otherwise.
int open_connection();

// Asks for every device's raw motion and buttons, and for hierarchy
// changes, on the root window. 1 on success.
int select_raw_input();

void close_connection();

// Between trap_errors and release_error_trap, an X error on any connection
// is recorded instead of ending the process (Xlib's default). The release
// waits for the server to answer everything sent so far, and returns 1
// when an error came.
void trap_errors();
int release_error_trap();

}

#endif
