// A simulated Windows system for the back end's tests: the module loader and
// every bound entry point, backed by a scriptable machine of devices (with
// what their HID descriptors say), registry, window classes, windows, a
// message queue, raw-input registrations, open files and critical sections.
//
// It allocates nothing once reset, so that allocation counts and benchmarks
// see only the library's own work. Capacities are fixed and generous.
#ifndef KESTRAPOD_TESTS_RAWINPUT_SIM_SIM_H
#define KESTRAPOD_TESTS_RAWINPUT_SIM_SIM_H

#include <stdint.h>

#include "fake_loader.h"
#include "rawinput/entry_points.h"
#include "rawinput/platform.h"

namespace sim {

enum class Module { user32, advapi32, kernel32, hid };
constexpr int module_count = 4;

// The entry points, in binding order.
enum class Call {
#define SIM_CALL_ENUM(name) name,
    RAWINPUT_USER32_ENTRY_POINTS(SIM_CALL_ENUM)
    RAWINPUT_ADVAPI32_ENTRY_POINTS(SIM_CALL_ENUM)
    RAWINPUT_KERNEL32_ENTRY_POINTS(SIM_CALL_ENUM)
    RAWINPUT_HID_ENTRY_POINTS(SIM_CALL_ENUM)
#undef SIM_CALL_ENUM
};
#define SIM_CALL_COUNT(name) +1
// Those the back end cannot do without come first; the HID queries after.
constexpr int required_call_count = 0
    RAWINPUT_USER32_ENTRY_POINTS(SIM_CALL_COUNT)
    RAWINPUT_ADVAPI32_ENTRY_POINTS(SIM_CALL_COUNT)
    RAWINPUT_KERNEL32_ENTRY_POINTS(SIM_CALL_COUNT)
    ;
constexpr int call_count = required_call_count RAWINPUT_HID_ENTRY_POINTS(SIM_CALL_COUNT);
#undef SIM_CALL_COUNT
static_assert(call_count <= fake_loader::max_calls && module_count <= fake_loader::max_modules,
              "room in the loader's tables");

// The module an entry point is looked up in.
Module call_module(Call call);
inline bool required(Call call) { return static_cast<int>(call) < required_call_count; }

// A fresh machine: every module with all its exports, no devices, an empty
// registry, no classes, windows, messages or registrations, no scripted
// failures, all counters 0 and the call log empty. The library's own state is
// not touched.
void reset();

// ---- loader and calls, in fake_loader.h: fail_load, remove_export, loads,
// releases, lookups, heal; calls, fail, the call log, call_name.
using fake_loader::call_log_length, fake_loader::call_name, fake_loader::calls, fake_loader::count_in_log,
    fake_loader::fail, fake_loader::fail_load, fake_loader::heal, fake_loader::loads, fake_loader::lookups,
    fake_loader::releases, fake_loader::remove_export, fake_loader::load_search;
inline Call call_log(int index) { return static_cast<Call>(fake_loader::call_log(index)); }

// ---- devices (handles are 0x100, 0x101, ... in the order added)
HANDLE add_device(DWORD type, const char *name);
HANDLE add_mouse(const char *name);
// A mouse named as the system names HID mice, told apart by `number`, with a
// device key of its own holding `description` as DeviceDesc (no value when null).
HANDLE add_hid_mouse(int number, const char *description = nullptr);
// Reports `length` as the name's length instead of its true one; the name
// query then copies at most that many bytes.
void set_name_length(HANDLE device, UINT length);
const char *device_name(HANDLE device);  // as the device list gives it
void fail_name_query(HANDLE device);     // the length is given, the name is not
// What the device's HID descriptor says; a device never given one is no HID
// device, and every HID query on it fails. A null string is one the device
// does not have. A string query gives nothing to a buffer too small for the
// whole string and its terminator, and fails for one over 4,093 bytes.
void set_hid(HANDLE device, USHORT vendor, USHORT product, const char16_t *product_string,
             const char16_t *serial = nullptr);
void unset_hid(HANDLE device);           // no HID device after all
void unplug(HANDLE device);              // gone from the list; its handle is dead, and no notice says so
// Device notices, as the system posts them (WM_INPUT_DEVICE_CHANGE, `change`
// GIDC_ARRIVAL or GIDC_REMOVAL, the device's handle) to the window of the
// registration for mice, when that asked for them (RIDEV_DEVNOTIFY). False
// when there is no such registration, and nothing is posted.
bool notify(HANDLE device, WPARAM change);
HANDLE plug(DWORD type, const char *name);                           // added, then its arrival noticed
HANDLE plug_hid_mouse(int number, const char *description = nullptr); // the same for add_hid_mouse
// Unplugged (without a notice) and plugged in again: a new handle, the same
// type and name, and its arrival noticed.
HANDLE replug(HANDLE device);
void remove(HANDLE device);              // unplugged, and its removal noticed
// When on, a registration for mice that asks for notices is answered with an
// arrival for each mouse attached then, as Windows announces them; off after
// reset, as under Wine 8, which announces none.
void announce_at_registration(bool on);
// The queue-state kind (QS_...) a device notice wakes a wait as; by default
// QS_POSTMESSAGE, as for any posted message.
void notices_wake_as(DWORD kind);
void unlist_all();                       // the list is empty; handles stay alive
// Runs between the list's count query and its filling query.
void between_list_queries(void (*hook)());
// The filling query writes as many entries as fit and reports that number,
// where the system itself fails when the list does not fit.
void fill_list_partially();
int list_queries();

// ---- registry (under HKEY_LOCAL_MACHINE)
// Key paths compare without case and without a trailing backslash.
bool same_key_path(const char *a, const char *b);
void set_value(const char *key, const char *name, const void *data, DWORD size);
void set_text(const char *key, const char *name, const char *text); // with its terminator
void add_key(const char *key);
void deny_key(const char *key);          // exists, but opening it is refused
// Paths the library opened, exactly as it passed them.
int opened_key_count();
const char *opened_key(int index);
int open_keys();                         // opened and not yet closed

// ---- window classes and windows
struct Window {
    bool alive;
    char class_name[64];
    char title[64];
    DWORD ex_style;
    DWORD style;
    int x, y, width, height;
    HWND parent;
    HMENU menu;
    HINSTANCE instance;
    LPVOID param;
    WNDPROC proc;
    LRESULT destroy_result; // what the procedure answered to WM_DESTROY
    bool foreign;           // belongs to another thread
};
struct WindowClass {
    bool registered;
    WNDCLASSEXA record;     // as registered; lpszClassName points into `name`
    char name[64];
};
const WindowClass *window_class(const char *name); // null when never registered
bool class_registered(const char *name);
const Window *window(HWND handle);
int live_windows();
HWND last_window();                       // the one created last, or null
// A window of the test's own, with a procedure that counts and logs its
// messages. One of another thread is never dispatched to from this one.
HWND create_test_window();
// The same with a procedure of the test's, which the log does not see.
HWND create_test_window(WNDPROC procedure);
HWND create_foreign_window();
void destroy_test_window(HWND window);    // gone, as when its program destroys it
int test_window_messages();
// The messages the test's windows received, in order (the first 256).
struct Received {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool released;                        // WM_INPUT: its record was already released
};
int received_count();
Received received(int index);
HINSTANCE module_instance();

// ---- messages
void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int queued(HWND window);                  // waiting for that window
int queued_total();
int def_window_proc_calls();
UINT last_def_window_proc_message();
// DefWindowProcA's answer, so that tests can tell it was passed on.
constexpr LRESULT def_window_proc_result = 0x5EED;

// ---- files (CreateFileA opens an attached device by its name)
int open_files();                         // opened and not yet closed
struct FileOpen {
    char path[2100];
    DWORD access;
    DWORD share;
    bool security;                        // security attributes were passed
    DWORD disposition;
    DWORD flags;
    bool template_file;
};
FileOpen last_file_open();                // the arguments of the latest CreateFileA
int file_misuse();                        // closes of a handle not open

// ---- hid.dll
// A hid.dll of anyone's beside the system's: a load that asks for the
// system folder alone still gets the system's, any other the plant, whose
// functions answer for every device (product "Planted").
void plant_hid();
int planted_calls();

// ---- waiting and time
// The system's tick count; it moves only when a wait times out (by the
// wait's time) or a test moves it.
// A wait wakes only for a message queued since the thread last looked at its
// queue (PeekMessageA, or a wait), of a kind in its mask: WM_INPUT is
// QS_RAWINPUT, the legacy mouse messages QS_MOUSEMOVE and QS_MOUSEBUTTON,
// every other message QS_POSTMESSAGE (device notices: see notices_wake_as).
// A message posted (or a record queued) carries the tick count of then as
// its time; GetMessageTime gives the time of the message the thread
// retrieved last, or of the record handed over by deliver_record.
DWORD ticks();
void advance_ticks(DWORD ms);
void set_ticks(DWORD ms);
// Messages posted from now on carry the tick count plus `ms`, as a tick
// count read in coarse steps lags behind the clock that stamps them (0
// after reset).
void lead_message_times(DWORD ms);
// Runs at the start of every MsgWaitForMultipleObjects, with the wait's
// number from 0, so that a test can make something happen during a wait.
// The wait returns at once when a message that wakes it is then queued;
// otherwise it times out after its time, or, without a limit, fails (a real
// one would never end).
void on_wait(void (*hook)(int nth));
// A timed-out wait moves the tick count by its time less `ms`, as a coarse
// tick count lags behind the system's own timer (0 after reset).
void lag_ticks(DWORD ms);
struct Wait {
    int count;        // MsgWaitForMultipleObjects calls
    DWORD last_ms;
    DWORD longest_ms; // INFINITE when one had no limit
    DWORD last_mask;
    int endless;      // waits without a limit that nothing ended
};
Wait waits();

// ---- raw input
// The process holds one registration per kind of device (usage page and
// usage), listed in the order they were first made.
struct Registration {
    bool active;
    USHORT usage_page;
    USHORT usage;
    DWORD flags;
    HWND target;
};
Registration registration();              // the one for mice (1, 2); inactive when none
Registration registration_of(USHORT usage_page, USHORT usage);
int registration_count();
int removals();                           // RIDEV_REMOVE records that ended a registration
// The test program's own registration, checked and made as the system makes
// the library's, but not counted or logged among the library's calls.
BOOL register_own(const RAWINPUTDEVICE *devices, UINT count);
BOOL register_own(USHORT usage_page, USHORT usage, DWORD flags, HWND target);
// The arguments of the latest RegisterRawInputDevices call, as passed.
struct RawInputRequest {
    RAWINPUTDEVICE device; // the first record, all zero when the list was null
    UINT count;
    UINT size;
};
RawInputRequest last_raw_input_request();
// The handle of the latest RIDI_DEVICEINFO query, or null before any.
HANDLE last_device_info_query();

RAWINPUT mouse_record(HANDLE device, USHORT flags, USHORT button_flags, USHORT button_data, LONG x, LONG y);
// Stores record bytes for the system to hand out: `length` bytes are held,
// the size query reports `reported`, and the read returns `read_result`,
// by default the number of bytes it copied.
constexpr UINT copied_size = 0xFFFFFFFEu;
HRAWINPUT store_record(const void *bytes, UINT length, UINT reported, UINT read_result = copied_size);
HRAWINPUT store_record(const RAWINPUT &record);
// Posts the record to the window registered for mice, as the system does
// for input; `code` is WM_INPUT's wParam: RIM_INPUT for input that came
// while the program was in front, RIM_INPUTSINK for input in the background.
void queue_record(const RAWINPUT &record, WPARAM code = RIM_INPUT);
// Hands the record to that window's procedure at once, as an application's
// own message loop would that has just retrieved it.
LRESULT deliver_record(const RAWINPUT &record, WPARAM code = RIM_INPUT);
// Whether the default window procedure has seen the record's WM_INPUT, where
// the system frees it.
bool record_released(HRAWINPUT handle);
int raw_data_reads();                     // GetRawInputData calls with a buffer

// ---- critical sections
struct Lock {
    int initialised;                      // InitializeCriticalSection calls
    int deleted;                          // DeleteCriticalSection calls
    int enters;
    int leaves;
    bool live;                            // initialised and not deleted since
    int depth;                            // held now
};
Lock lock();
// Enter or leave on a lock that is not live, a recursive enter, a leave
// without an enter, deleting a held lock, initialising a live one.
int lock_misuse();

}

#endif
