// kestrapod-events on Linux and other POSIX systems: SIGINT, SIGTERM and
// SIGHUP (a closed terminal) stop it the orderly way; no window is needed,
// since the X server's raw events come whichever window has the focus.
#include <signal.h>
#include <time.h>

#include <initializer_list>

#include "events_platform.h"

const char platform_synopsis[] = "Usage: kestrapod-events [--duration SECONDS]\n";
const char platform_usage[] = "";
const char platform_no_mice[] =
    "No mice found: no X server with XInput 2 is reachable through DISPLAY, or it has no mouse.";

namespace {

volatile sig_atomic_t interrupted;

void on_signal(int) { interrupted = 1; }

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
