/*
 * Kestrapod: independent input from every mouse attached to the machine.
 *
 * Start the library once, ask for each mouse's label by index, poll or wait
 * for events, and stop it at the end. Every call must come from the thread that
 * called KestrapodStart: on Windows the mice's raw input arrives in that
 * thread's message queue; on Linux the library reads an X connection of its
 * own, or the kernel's input devices.
 *
 * Valid C99 and C++; includes no platform header.
 */
#ifndef KESTRAPOD_H
#define KESTRAPOD_H

#include <stdint.h>

/* The library's version; the build reads it from these three lines. */
#define KESTRAPOD_VERSION_MAJOR 1
#define KESTRAPOD_VERSION_MINOR 1
#define KESTRAPOD_VERSION_PATCH 0

/*
 * KESTRAPOD_API marks the public functions. The shared library's own build
 * (KESTRAPOD_BUILDING_SHARED) exports them and nothing else. A Windows program
 * that uses kestrapod.dll defines KESTRAPOD_DLL to import them; the CMake
 * package and the pkg-config file define it. Static use needs neither.
 */
#if defined(KESTRAPOD_BUILDING_SHARED)
#if defined(_WIN32)
#define KESTRAPOD_API __declspec(dllexport)
#elif defined(__GNUC__)
#define KESTRAPOD_API __attribute__((visibility("default")))
#else
#define KESTRAPOD_API
#endif
#elif defined(KESTRAPOD_DLL) && defined(_WIN32)
#define KESTRAPOD_API __declspec(dllimport)
#else
#define KESTRAPOD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What an InputEvent reports; the values are fixed. */
typedef enum InputEventKind {
    AbsoluteMotion = 0, /* control: 0 x, 1 y; amount: the coordinate as the system gives it */
    RelativeMotion = 1, /* control: 0 x, 1 y; amount: signed movement, never 0 */
    ButtonChange = 2,   /* control: 0 left, 1 right, 2 middle, 3 fourth, 4 fifth; amount: 1 pressed, 0 released */
    WheelStep = 3,      /* control: 0; amount: +1 or -1 */
    DeviceLost = 4,     /* the mouse has gone; only kind and device are written */
    DeviceAdded = 5,    /* a mouse came, or a lost one came back with its index; only kind and device are written */
    EventsDropped = 6   /* input of mouse `device` was lost here; amount: how many events, 0 when the system did not say;
                           only kind, device and amount are written */
} InputEventKind;

/* One action of one mouse. */
typedef struct InputEvent {
    int32_t kind;       /* an InputEventKind */
    int32_t device;     /* index of the mouse, below the number of mice found so far */
    int32_t control;
    int32_t amount;
    int32_t reserved_a; /* no meaning: 0 in motion, button and wheel events, left as it was by DeviceLost and DeviceAdded */
    int32_t reserved_b; /* no meaning: 0 in motion, button and wheel events, left as it was by DeviceLost and DeviceAdded */
} InputEvent;

/*
 * An event as the timed calls give it: the same event, and when and in which
 * report the system had it.
 */
typedef struct KestrapodTimedEvent {
    InputEvent event;
    /*
     * When the system received the report, in microseconds on its monotonic
     * clock: on Windows the message's time (whole milliseconds of the
     * GetTickCount clock); on X11 the server's time of the event, in whole
     * milliseconds; from the input devices the kernel's monotonic time. A
     * DeviceLost, DeviceAdded or EventsDropped carries the time of the latest
     * report read before it, 0 before any.
     */
    int64_t time_us;
    /* Shared by all events of one report, one more for each report from 1; 0 for DeviceLost, DeviceAdded and EventsDropped. */
    uint32_t report;
    /* For WheelStep, the wheel's turn in the system's units (120 a notch); 0 for every other kind. */
    int32_t wheel_delta;
} KestrapodTimedEvent;

/* Which physical mouse an index is. Every text ends in a 0; one the system does not give is empty. */
typedef struct KestrapodDeviceInfo {
    uint32_t size;       /* set by the caller to sizeof(KestrapodDeviceInfo); only the fields that fit whole are written */
    uint16_t vendor_id;  /* 0 when unknown */
    uint16_t product_id; /* 0 when unknown */
    char product[256];   /* the name the device itself reports */
    char serial[128];    /* its serial number, when it has one */
    char location[256];  /* where it is attached: the same for the same port from one start to the next */
} KestrapodDeviceInfo;

/*
 * Finds the mice and starts reporting their input. Returns the number of
 * mice (above 0), 0 when none was found or the system offers no way to read
 * them (no raw input on Windows; on Linux no usable X server and no input
 * device it may read), and -1 when the library is already started. The
 * variable KESTRAPOD_BACKEND (rawinput, x11, evdev) chooses one way outright.
 * On Windows, the program's own raw-input registration for mice, made before
 * or while the library runs, has each raw mouse message handed on to its
 * window, and the latest takes its place again at the stop.
 */
KESTRAPOD_API int32_t KestrapodStart(void);

/* Stops reporting and releases what KestrapodStart set up; harmless when not started. */
KESTRAPOD_API void KestrapodStop(void);

/*
 * The label of mouse `index`: at most 255 characters, owned by the library and
 * unchanged until the next start. Null when the index is not below the count
 * or the library is not started.
 */
KESTRAPOD_API const char *KestrapodDeviceLabel(uint32_t index);

/*
 * Writes the oldest waiting event into *event and returns 1, or returns 0 and
 * leaves *event untouched when there is none. At most 1023 events wait; beyond
 * that the oldest are lost, and an EventsDropped for each mouse that lost some
 * takes their place. The library reads from the system only as much as fits:
 * the rest waits there until events have been taken.
 */
KESTRAPOD_API int32_t KestrapodNextEvent(InputEvent *event);

/*
 * As KestrapodNextEvent, but when no event waits it sleeps in the system until
 * one comes or `timeout_ms` milliseconds have passed: negative waits without a
 * limit, 0 is the same as KestrapodNextEvent. Returns 1 with the event in
 * *event, or 0 on time-out (leaving *event untouched) and when not started.
 */
KESTRAPOD_API int32_t KestrapodWaitEvent(InputEvent *event, int32_t timeout_ms);

/*
 * As KestrapodNextEvent and KestrapodWaitEvent, with the event's time, report
 * and wheel turn. The plain and the timed calls take from the same queue:
 * each event is handed out once, by whichever is called.
 */
KESTRAPOD_API int32_t KestrapodNextTimedEvent(KestrapodTimedEvent *event);
KESTRAPOD_API int32_t KestrapodWaitTimedEvent(KestrapodTimedEvent *event, int32_t timeout_ms);

/*
 * Fills *info for mouse `index` and returns 1, or returns 0 and leaves *info
 * untouched when the index is not below the number of mice found or the
 * library is not started. A system call that fails leaves its field empty.
 */
KESTRAPOD_API int32_t KestrapodGetDeviceInfo(uint32_t index, KestrapodDeviceInfo *info);

/*
 * For a program that keeps its own raw-input registration for mice: give it
 * the lParam (the HRAWINPUT) of each WM_INPUT your window receives, before
 * your DefWindowProc. The library reads and translates it as its own window
 * would, and leaves your registration as you made it. Returns 1 when the
 * record came from one of the library's mice, 0 for anything else and when
 * the library is not started or has no raw input (X11).
 */
KESTRAPOD_API int32_t KestrapodHandleRawInput(void *raw_input);

#ifdef __cplusplus
}
#endif

#endif
