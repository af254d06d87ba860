// The XCB types, constants and functions the X11 back end uses. Only their
// declarations: every function is bound by name at run time.
#ifndef KESTRAPOD_X11_PLATFORM_H
#define KESTRAPOD_X11_PLATFORM_H

#include <stdlib.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#endif
