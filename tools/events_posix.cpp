// kestrapod-events on Linux and other POSIX systems: SIGINT, SIGTERM and
// SIGHUP (a closed terminal) stop it the orderly way; no window is needed,
// since the X server's raw events and the input devices' records come
// whichever window has the focus. With no mouse found, it tells of input
// devices it may not read.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "events_platform.h"

const char platform_synopsis[] = "Usage: kestrapod-events [--duration SECONDS] [--timed] [--info]\n";
const char platform_usage[] = "";
const char platform_notes[] =
    "\n"
    "On an X server other than Xwayland the mice are those of the X server\n"
    "named by DISPLAY. Without one, or on Xwayland, they are read from the\n"
    "input devices in /dev/input (KESTRAPOD_INPUT_DIR names another\n"
    "directory), which takes permission to read them: membership of the\n"
    "input group. KESTRAPOD_BACKEND=x11 or KESTRAPOD_BACKEND=evdev reads\n"
    "them one way only.\n";

namespace {

volatile sig_atomic_t interrupted;

void on_signal(int) { interrupted = 1; }

// The directory the library reads the input devices from.
const char *input_directory()
{
    const char *chosen = getenv("KESTRAPOD_INPUT_DIR");
    return chosen && *chosen ? chosen : "/dev/input";
}

// The input devices of the directory that exist but cannot be opened for
// lack of permission.
int forbidden_input_devices()
{
    DIR *directory = opendir(input_directory());
    if (!directory)
        return 0;
    int forbidden = 0;
    while (const dirent *entry = readdir(directory)) {
        if (strncmp(entry->d_name, "event", 5) != 0)
            continue;
        char path[4096];
        if (snprintf(path, sizeof path, "%s/%s", input_directory(), entry->d_name) >= static_cast<int>(sizeof path))
            continue;
        const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0)
            close(descriptor);
        else if (errno == EACCES || errno == EPERM)
            ++forbidden;
    }
    closedir(directory);
    return forbidden;
}

}

void platform_explain_no_mice()
{
    puts("No mice found: no X server with XInput 2 is reachable through DISPLAY, or it has no mouse, "
         "and no input device is a mouse that can be read.");
    const int forbidden = forbidden_input_devices();
    if (forbidden > 0)
        printf("%d input device%s could not be opened: add yourself to the input group "
               "(sudo usermod -aG input $USER, then log in again), or run as root.\n",
               forbidden, forbidden == 1 ? "" : "s");
}

int platform_option(const char *) { return 0; }

void platform_catch_interrupts()
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

int platform_interrupted() { return interrupted != 0; }

void platform_stopped() {}

uint32_t platform_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int platform_show_window() { return 1; }

void platform_pump(bool (*)()) {}
