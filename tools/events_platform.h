// What kestrapod-events needs of the system beside the library: a clock,
// the user's interrupt, and, where the system wants one, a window of its own.
#ifndef KESTRAPOD_TOOLS_EVENTS_PLATFORM_H
#define KESTRAPOD_TOOLS_EVENTS_PLATFORM_H

#include <stdint.h>

// The system's own lines of the help text, after the common ones.
extern const char platform_usage[];
// The first line of the help text.
extern const char platform_synopsis[];
// What the help text says of this system at its end.
extern const char platform_notes[];
// Says why no mouse was found, as far as the system can tell.
void platform_explain_no_mice();

// 1 when `arg` is an option of this system's, which it then notes.
int platform_option(const char *arg);

// Catches Ctrl+C and its kin from here on; the tool then stops the orderly way.
void platform_catch_interrupts();
int platform_interrupted();
// Called once the library is stopped and the last line written.
void platform_stopped();

// Milliseconds of a clock that only moves forward.
uint32_t platform_ms();

// Shows the tool's window when the option asked for it: 0 when it could
// not be shown, 1 otherwise. Its messages are handled by platform_pump,
// which looks at `stop` before each, so that no flood of them outlasts the
// tool's time limit or Ctrl+C.
int platform_show_window();
void platform_pump(bool (*stop)());

#endif
