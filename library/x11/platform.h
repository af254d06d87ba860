// The X types, constants and functions the X11 back end uses. Only their
// declarations: every function is bound by name at run time.
#ifndef KESTRAPOD_X11_PLATFORM_H
#define KESTRAPOD_X11_PLATFORM_H

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#endif
