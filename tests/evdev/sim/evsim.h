// A simulated kernel for the input-device back end's tests: the module
// loader and every C library call the back end binds, backed by a device
// directory whose event nodes are input devices with chosen capabilities
// and descriptions, each open file with its own buffer of records as the
// kernel keeps one (and its overflow) and its own clock, removal,
// permissions, inotify, and failures of any call or of single requests.
//
// It allocates nothing; capacities are fixed and generous. Its calls may
// come from several threads: input queued on one wakes a poll on another.
#ifndef KESTRAPOD_TESTS_EVSIM_H
#define KESTRAPOD_TESTS_EVSIM_H

#include <stdint.h>

#include "evdev/entry_points.h"
#include "evdev/platform.h"

namespace evsim {

// The calls, in binding order.
enum class Call {
#define EVSIM_CALL_ENUM(name) name,
    EVDEV_ENTRY_POINTS(EVSIM_CALL_ENUM)
#undef EVSIM_CALL_ENUM
    count
};
constexpr int call_count = static_cast<int>(Call::count);
const char *call_name(Call call);

// A fresh kernel: the C library with all its exports; the directory
// /dev/input, empty; no failures; every counter 0. The library's own state
// is not touched.
void reset();

// ---- loader: the shared fake loader (fake_loader.h) with libc.so.6, the
// only module, exporting every call.
void fail_load();
void remove_export(const char *name);
int loads();
int releases();
int lookups();

// ---- calls
int calls(Call call);
// The next calls of `call` fail with `error` in errno (after `skip` that
// succeed), `times` of them, or all from then on when `times` is negative.
// A failing call does nothing else, but close, which still closes.
void fail(Call call, int error, int skip = 0, int times = -1);

// ---- the directory: the only one that exists. Entries are listed in the
// order they were made.
void set_directory(const char *path);
// An entry that is no event node ("mice", "by-id", "js0"): never to be opened.
void add_entry(const char *name);

// ---- devices
constexpr int no_node = -1;
struct Traits {
    const char *name = "Sim Mouse"; // null: the node has no name
    const char *phys = "usb-0000:00:14.0-1/input0"; // null: no port
    const char *uniq = "";                          // null: no unique id
    input_id id = {BUS_USB, 0x046d, 0xc077, 0x0111};
    // Requests the node fails with EINVAL, by number (_IOC_NR of EVIOCGID,
    // EVIOCSCLOCKID, ...); 0 for none.
    unsigned refused[4] = {};
    uint8_t types[(EV_MAX + 8) / 8] = {};
    uint8_t keys[(KEY_MAX + 8) / 8] = {};
    uint8_t relative[(REL_MAX + 8) / 8] = {};
    uint8_t absolute[(ABS_MAX + 8) / 8] = {};
    uint8_t properties[(INPUT_PROP_MAX + 8) / 8] = {};
    int32_t position[2] = {0, 0}; // ABS_X and ABS_Y now
    int open_error = 0;           // open fails with it (EACCES: no permission)
    bool answers = true;          // false: no input ioctl works (not an input node)
    int buffer = 64;              // records a reader's buffer holds, as the kernel's
    bool symlink = false;         // listed as a symbolic link
};
// A wheel mouse with five buttons, REL_WHEEL and REL_WHEEL_HI_RES.
Traits mouse(const char *name = "Sim Mouse");
// ABS_X, ABS_Y and BTN_LEFT to BTN_MIDDLE, as a virtual machine's pointer.
Traits absolute_mouse(const char *name = "Sim Tablet Pointer");
// ABS_X, ABS_Y, BTN_TOUCH and BTN_TOOL_PEN.
Traits pen_tablet(const char *name = "Sim Pen Tablet");
// ABS_X, ABS_Y, BTN_TOUCH and INPUT_PROP_DIRECT.
Traits touchscreen(const char *name = "Sim Touchscreen");
// ABS_X, ABS_Y, BTN_TOUCH, BTN_TOOL_FINGER, BTN_LEFT and INPUT_PROP_POINTER.
Traits touchpad(const char *name = "Sim Touchpad");
// Letters and LEDs.
Traits keyboard(const char *name = "Sim Keyboard");
// ABS_X, ABS_Y and the gamepad buttons.
Traits joystick(const char *name = "Sim Joystick");
void set_bit(uint8_t *bits, int bit, bool on = true);
// Sets or clears one capability, with its type.
void capability(Traits &traits, int type, int code, bool on = true);

// How a node comes into the directory, as inotify tells it.
enum class Appear { created, moved_in, quietly };
// Adds a device at node `node`, or at the lowest free number; its number.
int add(const Traits &traits, int node = no_node, Appear how = Appear::created);
// Unplugged: its entry goes, and its open files hang up.
void remove(int node);
// Its permissions change (IN_ATTRIB): opening it then fails with `error`, or
// works for 0.
void set_open_error(int node, int error);
// The directory's inotify queue overflows (IN_Q_OVERFLOW).
void overflow_watch();

// ---- time: every record is stamped with the kernel's time when it is
// queued, on the clock its file chose (CLOCK_REALTIME until it chooses
// another with EVIOCSCLOCKID). The monotonic clock reads what was last set,
// from 0; the realtime clock that plus realtime_offset_us, boot time that
// plus boottime_offset_us.
constexpr int64_t realtime_offset_us = 1700000000000000;
constexpr int64_t boottime_offset_us = 3000000;
void set_time(int64_t monotonic_us);

// ---- input: records queued to every open file of the device; a device
// with none loses them, as the kernel gives a reader only what comes after
// its open. Key and axis records change the state the ioctls tell.
void emit(int node, uint16_t type, uint16_t code, int32_t value);
void syn(int node);
// REL_X and REL_Y (those not 0), then SYN_REPORT.
void motion(int node, int32_t dx, int32_t dy);
// MSC_SCAN, the key, SYN_REPORT, as a real mouse reports a button.
void button(int node, uint16_t code, bool pressed);
// REL_WHEEL with REL_WHEEL_HI_RES (120 a notch), SYN_REPORT.
void wheel(int node, int32_t notches);
// ABS_X and ABS_Y, SYN_REPORT.
void move_to(int node, int32_t x, int32_t y);
// Every open file's buffer overflows now: what it held is dropped and
// SYN_DROPPED left in its place.
void overflow(int node);

// ---- what the back end did
int open_files();             // files and inotify instances open now
int open_directories();
int opens(int node);          // successful opens of the node
int open_attempts(int node);
int last_open_flags();
int grabs();                  // EVIOCGRAB requests: never wanted
int queued(int node);         // records waiting in the node's open files
int watches();                // inotify watches on the directory
uint32_t watch_mask();

}

#endif
