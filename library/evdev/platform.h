// The kernel's input-device types and request numbers, and the declarations
// of the C library calls the back end makes. Only declarations: every call
// is bound by name at run time.
#ifndef KESTRAPOD_EVDEV_PLATFORM_H
#define KESTRAPOD_EVDEV_PLATFORM_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#endif
