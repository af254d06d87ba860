/*
 * Plays the part of Windows for raw-input tests: devices, registrations, windows, the message
 * queue, registry, files, HID strings, a lock and the clock are all entries in one global machine.
 * Tests set the scene through the public functions, the code under test calls the sim_ functions
 * that the exports table gives to the fake loader, and the tests then read counters and logs back.
 * The sim_ functions report to enter, where a scripted failure can cut most of them short. State
 * carries over until reset, and time stands still unless a wait or a test moves it.
 */
#include "sim.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace sim {

namespace {

constexpr int max_devices = 300;
constexpr int max_name = 2100;
constexpr int max_keys = 64;
constexpr int max_values = 64;
constexpr int max_key_path = 2200;
constexpr int max_value_data = 1024;
constexpr int max_opened = 64;
constexpr int max_classes = 8;
constexpr int max_windows = 16;
constexpr int max_queue = 4096;
constexpr int max_records = 4096;
constexpr int max_record_bytes = 2048;
constexpr int max_registrations = 8;
constexpr int max_received = 256;
constexpr int max_hid_string = 2100;
constexpr int max_files = 16;

constexpr UINT failed = static_cast<UINT>(-1);
// A handle is one of these bases plus an array index, so it can be checked and turned back into
// its entry by subtraction. The bases lie far enough apart for the ranges not to meet: 300 devices
// end at 0x22B, well below the first key at 0x2000. Record handles run from 1 and do overlap the
// devices, but they are looked up by record_of alone.
constexpr uintptr_t first_device = 0x100;
constexpr uintptr_t first_key = 0x2000;
constexpr uintptr_t first_window = 0x5000;
constexpr uintptr_t first_file = 0x7000;
constexpr uintptr_t instance_value = 0x400000;
constexpr LONG error_access_denied = 5;
constexpr LONG error_file_not_found = 2;
constexpr LONG error_more_data = 234;
constexpr LONG error_invalid_handle = 6;

// One of a HID device's strings, in UTF-16 units.
struct HidString {
    bool present;
    WCHAR units[max_hid_string];
    int length;
};

// listed and attached are separate so that a device can be missing from the device list and still
// answer queries by handle; unplug clears both. name_length counts the terminator and can be set
// to disagree with the name itself.
struct Device {
    DWORD type;
    char name[max_name];
    UINT name_length;
    bool name_query_fails;
    bool listed;
    bool attached;
    bool hid;
    USHORT vendor;
    USHORT product;
    HidString product_string;
    HidString serial;
};

// key is an index into Machine::keys, not a registry handle.
struct Value {
    int key;
    char name[64];
    unsigned char data[max_value_data];
    DWORD size;
};

struct Key {
    char path[max_key_path];
    bool denied;
};

// length is how many bytes are held, reported is the size the reader is told, and read_result
// replaces the returned count unless it is copied_size. Setting them apart produces short,
// oversized or failing reads.
struct Record {
    unsigned char bytes[max_record_bytes];
    UINT length;
    UINT reported;
    UINT read_result;
    bool released; // the default window procedure saw its WM_INPUT
};

// Zero is the starting state of every field, because reset clears the whole struct with memset. A
// new field must therefore mean "nothing yet" when it is zero, and must not own memory or need a
// constructor.
struct Machine {
    Device devices[max_devices];
    int device_count;
    void (*between_list_queries)();
    bool fill_partially;
    int list_queries;

    Key keys[max_keys];
    int key_count;
    Value values[max_values];
    int value_count;
    // Paths in the order they were asked for, including those whose opening then failed.
    char opened[max_opened][max_key_path];
    int opened_count;
    int open_keys;

    WindowClass classes[max_classes];
    Window windows[max_windows];
    // Grows until the next reset and is not lowered when a window is destroyed, so the handle of a
    // dead window is not given out again.
    int window_count;
    int test_window_messages;
    Received received[max_received];
    int received_count;

    MSG queue[max_queue];
    unsigned posted_at[max_queue]; // the number of looks at the queue before it came
    unsigned looks;                // the thread's looks at its queue
    int queue_length;
    int def_window_proc_calls;
    UINT last_def_window_proc_message;

    Registration registrations[max_registrations];
    int registration_count;
    int removals;
    RawInputRequest last_request;
    HANDLE last_info_query;
    Record records[max_records];
    int next_record;
    int raw_data_reads;

    Lock lock;
    const CRITICAL_SECTION *lock_address;
    int lock_misuse;

    DWORD ticks;
    void (*wait_hook)(int);
    Wait waits;
    DWORD notice_wake;      // the queue-state kind of a device notice; 0 for QS_POSTMESSAGE
    bool announce;          // a registration asking for notices announces the present mice
    DWORD tick_lag;         // what a timed-out wait leaves out of the tick count
    DWORD message_time;     // GetMessageTime's answer
    DWORD message_lead;     // what posted messages' times are ahead of the tick count

    int file_device[max_files]; // the device each open file is of, plus 1; 0 when closed
    int open_files;
    FileOpen last_file_open;
    int file_misuse;
    bool planted_hid;
    int planted_calls;
};

Machine machine;

// Counts and logs the call; true when a scripted failure applies.
inline __attribute__((always_inline)) bool enter(Call call) { return fake_loader::enter(static_cast<int>(call)); }

// Cuts text that does not fit and terminates the result; a null source gives an empty string. room
// must be at least 1, as the terminator is written regardless.
void copy_text(char *to, const char *from, size_t room)
{
    size_t i = 0;
    for (; from && from[i] && i + 1 < room; ++i)
        to[i] = from[i];
    to[i] = 0;
}

// Finds unplugged devices too, since their slots are kept; callers that care must check attached.
// Null and handles outside the devices added so far give null.
Device *device_of(HANDLE handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < first_device || value >= first_device + machine.device_count)
        return nullptr;
    return &machine.devices[value - first_device];
}

HANDLE handle_of(int index) { return reinterpret_cast<HANDLE>(first_device + index); }

// A destroyed window is still found here, so callers test alive themselves.
Window *window_of(HWND handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < first_window || value >= first_window + machine.window_count)
        return nullptr;
    return &machine.windows[value - first_window];
}

// The registered check matters because an unregistered class leaves its name in the slot.
WindowClass *class_named(const char *name)
{
    for (WindowClass &c : machine.classes)
        if (c.registered && strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

int key_index(const char *path)
{
    for (int i = 0; i < machine.key_count; ++i)
        if (same_key_path(machine.keys[i].path, path))
            return i;
    return -1;
}

// Handles are the index plus 1, which keeps 0 free to mean no record.
Record *record_of(HRAWINPUT handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < 1 || value > max_records)
        return nullptr;
    return &machine.records[value - 1];
}

// The first section seen becomes the expected one and stays so after its deletion, until reset.
// Using a second address is counted once, after which that address is the expected one.
void note_lock(const CRITICAL_SECTION *section)
{
    if (machine.lock_address && machine.lock_address != section)
        ++machine.lock_misuse; // the back end has one lock only
    machine.lock_address = section;
}

// ---- the entry points

UINT WINAPI sim_GetRawInputDeviceInfoA(HANDLE handle, UINT command, LPVOID data, PUINT size)
{
    // Noted before enter, so a test can see which handle was asked about even when the call is
    // made to fail.
    if (command == RIDI_DEVICEINFO)
        machine.last_info_query = handle;
    if (enter(Call::GetRawInputDeviceInfoA))
        return failed;
    Device *device = device_of(handle);
    if (!device || !device->attached || !size)
        return failed;
    if (command == RIDI_DEVICEINFO) {
        constexpr UINT device_info_size = 32;
        static_assert(sizeof(RID_DEVICE_INFO) == device_info_size, "RID_DEVICE_INFO as the system has it");
        if (!data) {
            *size = device_info_size;
            return 0;
        }
        RID_DEVICE_INFO *info = static_cast<RID_DEVICE_INFO *>(data);
        // Both sizes must be right: the buffer has to hold 32 bytes and the caller must have set
        // cbSize to 32 beforehand. On failure the needed size is written back.
        if (*size < device_info_size || info->cbSize != device_info_size) {
            *size = device_info_size;
            return failed;
        }
        memset(info, 0, device_info_size);
        info->cbSize = device_info_size;
        info->dwType = device->type;
        return device_info_size;
    }
    if (command != RIDI_DEVICENAME)
        return failed;
    // Asking for the size works even for a device whose name query fails, so the caller gets as
    // far as allocating a buffer before it meets the failure.
    if (!data) {
        *size = device->name_length;
        return 0;
    }
    if (device->name_query_fails)
        return failed;
    if (*size < device->name_length) {
        *size = device->name_length;
        return failed;
    }
    // A name_length set by a test may differ from the real size. For the name "abc", 4 bytes with
    // its terminator, a length of 2 copies "ab" with no terminator, and a length of 10 copies and
    // returns 4. The smaller value keeps the copy within both the name and the caller's buffer.
    const UINT whole = static_cast<UINT>(strlen(device->name)) + 1;
    const UINT copied = whole < device->name_length ? whole : device->name_length;
    memcpy(data, device->name, copied);
    return copied;
}

// There is at most one entry per page and usage, because apply_registration overwrites an existing
// one. The pointer is good only until the next removal, which shifts the entries behind it.
Registration *registration_for(USHORT usage_page, USHORT usage)
{
    for (int i = 0; i < machine.registration_count; ++i)
        if (machine.registrations[i].usage_page == usage_page && machine.registrations[i].usage == usage)
            return &machine.registrations[i];
    return nullptr;
}

bool is_mice(const RAWINPUTDEVICE &device) { return device.usUsagePage == 1 && device.usUsage == 2; }

// The system checks every record before it changes anything: a removal
// names no window, a sink needs one, and a window named must exist (Wine 8
// takes one that has gone; refusing it is the harder case for the library).
BOOL apply_registration(PCRAWINPUTDEVICE devices, UINT count, UINT size)
{
    if (size != sizeof(RAWINPUTDEVICE) || count == 0 || !devices)
        return 0;
    // Counts the new entries the request needs, so that one which does not fit is refused before
    // the second loop changes anything: with 7 registered and 2 new ones, 9 exceeds 8 and nothing
    // is added.
    int added = 0;
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE &device = devices[i];
        if (device.dwFlags & RIDEV_REMOVE) {
            if (device.hwndTarget)
                return 0;
            continue;
        }
        const Window *target = window_of(device.hwndTarget);
        if (device.hwndTarget && (!target || !target->alive))
            return 0;
        if ((device.dwFlags & RIDEV_INPUTSINK) && !device.hwndTarget)
            return 0;
        added += registration_for(device.usUsagePage, device.usUsage) == nullptr;
    }
    if (machine.registration_count + added > max_registrations)
        return 0;
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE &device = devices[i];
        // Looked up again for each record, because an earlier record of the same request may have
        // added this entry or moved it.
        Registration *existing = registration_for(device.usUsagePage, device.usUsage);
        if (device.dwFlags & RIDEV_REMOVE) {
            // Removing what is not registered succeeds and leaves the removals counter alone.
            if (!existing)
                continue;
            const int index = static_cast<int>(existing - machine.registrations);
            // Closes the gap and keeps the order. Removing index 1 of 4 moves the last 2 entries
            // down.
            memmove(existing, existing + 1, (machine.registration_count - index - 1) * sizeof *existing);
            --machine.registration_count;
            ++machine.removals;
            continue;
        }
        if (!existing)
            existing = &machine.registrations[machine.registration_count++];
        *existing = Registration{true, device.usUsagePage, device.usUsage, device.dwFlags, device.hwndTarget};
        // Comes after the entry is stored. One arrival is posted for each attached mouse, listed
        // or not, and replacing an existing registration announces them again.
        if (machine.announce && is_mice(device) && (device.dwFlags & RIDEV_DEVNOTIFY) && device.hwndTarget)
            for (int d = 0; d < machine.device_count; ++d)
                if (machine.devices[d].attached && machine.devices[d].type == RIM_TYPEMOUSE)
                    post(device.hwndTarget, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL,
                         reinterpret_cast<LPARAM>(handle_of(d)));
    }
    return 1;
}

BOOL WINAPI sim_RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size)
{
    // The first record is copied because the caller's array may not outlive the call. It is kept
    // even if the call then fails; a null array leaves an empty record with the count and size as
    // given.
    machine.last_request = RawInputRequest{devices ? devices[0] : RAWINPUTDEVICE{}, count, size};
    if (enter(Call::RegisterRawInputDevices))
        return 0;
    return apply_registration(devices, count, size);
}

UINT WINAPI sim_GetRegisteredRawInputDevices(PRAWINPUTDEVICE devices, PUINT count, UINT size)
{
    if (enter(Call::GetRegisteredRawInputDevices))
        return failed;
    // A buffer with a count of zero is an error, while a null buffer is a question for the count
    // and may come with any number in it.
    if (size != sizeof(RAWINPUTDEVICE) || !count || (devices && *count == 0))
        return failed;
    // Saved first, since the next steps overwrite the caller's count with the number registered. A
    // caller whose buffer is too small thus fails but learns the size it needs.
    const UINT room = *count;
    const UINT registered = static_cast<UINT>(machine.registration_count);
    *count = registered;
    if (!devices)
        return 0;
    if (room < registered)
        return failed;
    for (UINT i = 0; i < registered; ++i) {
        const Registration &r = machine.registrations[i];
        devices[i] = RAWINPUTDEVICE{r.usage_page, r.usage, r.flags, r.target};
    }
    return registered;
}

UINT WINAPI sim_GetRawInputDeviceList(PRAWINPUTDEVICELIST list, PUINT count, UINT size)
{
    if (enter(Call::GetRawInputDeviceList))
        return failed;
    if (size != sizeof(RAWINPUTDEVICELIST) || !count)
        return failed;
    // Counts size questions and fills alike, but not calls refused above.
    ++machine.list_queries;
    UINT listed = 0;
    for (int i = 0; i < machine.device_count; ++i)
        listed += machine.devices[i].listed;
    if (!list) {
        *count = listed;
        // Runs after the count has been given, so a test can change the devices before the caller
        // comes back with its buffer. If the count said 3 and the hook adds a device, the fill
        // finds 4, writes 4 to the count and fails, unless partial filling is on.
        if (machine.between_list_queries)
            machine.between_list_queries();
        return 0;
    }
    if (*count < listed && !machine.fill_partially) {
        *count = listed;
        return failed;
    }
    UINT written = 0;
    // Handles keep the device's own index, so unlisted devices leave gaps: with device 1 of three
    // unlisted, the list holds 0x100 and 0x102. With partial filling the loop stops at the
    // caller's count.
    for (int i = 0; i < machine.device_count && written < *count; ++i) {
        if (!machine.devices[i].listed)
            continue;
        list[written].hDevice = handle_of(i);
        list[written].dwType = machine.devices[i].type;
        ++written;
    }
    return written;
}

LRESULT WINAPI sim_DefRawInputProc(PRAWINPUT *, INT, UINT)
{
    // The call is logged and does nothing else, so a scripted failure has no effect on the result.
    enter(Call::DefRawInputProc);
    return 0;
}

UINT WINAPI sim_GetRawInputBuffer(PRAWINPUT, PUINT, UINT)
{
    enter(Call::GetRawInputBuffer);
    return 0;
}

UINT WINAPI sim_GetRawInputData(HRAWINPUT handle, UINT command, LPVOID data, PUINT size, UINT header_size)
{
    if (enter(Call::GetRawInputData))
        return failed;
    const Record *record = record_of(handle);
    if (!record || command != RID_INPUT || header_size != sizeof(RAWINPUTHEADER) || !size)
        return failed;
    // Tells the reported size, which need not be the number of bytes held, and does not count as a
    // read of the data.
    if (!data) {
        *size = record->reported;
        return 0;
    }
    ++machine.raw_data_reads;
    // The read has been counted already, so a buffer that is too small shows up in raw_data_reads
    // as well.
    if (*size < record->reported)
        return failed;
    // A record holding 20 bytes but reported as 48 needs a buffer of 48, gets 20 bytes and returns
    // 20. The rest of the buffer stays as it was.
    const UINT copied = record->length < record->reported ? record->length : record->reported;
    memcpy(data, record->bytes, copied);
    // The bytes are in the buffer even when a scripted result says otherwise.
    return record->read_result == copied_size ? copied : record->read_result;
}

HWND WINAPI sim_CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                                int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    if (enter(Call::CreateWindowExA))
        return nullptr;
    // The class must be registered first, under exactly this spelling.
    const WindowClass *window_class = class_name ? class_named(class_name) : nullptr;
    if (!window_class || machine.window_count >= max_windows)
        return nullptr;
    Window &w = machine.windows[machine.window_count];
    w = Window{};
    w.alive = true;
    copy_text(w.class_name, class_name, sizeof w.class_name);
    copy_text(w.title, title, sizeof w.title);
    w.ex_style = ex_style;
    w.style = style;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.parent = parent;
    w.menu = menu;
    w.instance = instance;
    w.param = param;
    // Taken from the class once, at creation. The window procedure is not called here, so no
    // creation message reaches it.
    w.proc = window_class->record.lpfnWndProc;
    // The handle is made from the old count, the index of the slot just filled, before the count
    // goes up.
    return reinterpret_cast<HWND>(first_window + machine.window_count++);
}

ATOM WINAPI sim_RegisterClassExA(const WNDCLASSEXA *record)
{
    if (enter(Call::RegisterClassExA))
        return 0;
    if (!record || record->cbSize != sizeof(WNDCLASSEXA) || !record->lpszClassName || !record->lpfnWndProc)
        return 0;
    // A name can be registered again only after sim_UnregisterClassA has freed it.
    if (class_named(record->lpszClassName))
        return 0;
    for (int i = 0; i < max_classes; ++i) {
        WindowClass &c = machine.classes[i];
        if (c.registered)
            continue;
        c.registered = true;
        c.record = *record;
        copy_text(c.name, record->lpszClassName, sizeof c.name);
        // The copied record still points at the caller's string, which may not last; it is turned
        // to the slot's own copy.
        c.record.lpszClassName = c.name;
        return static_cast<ATOM>(0xC000 + i);
    }
    return 0;
}

BOOL WINAPI sim_UnregisterClassA(LPCSTR name, HINSTANCE instance)
{
    if (enter(Call::UnregisterClassA))
        return 0;
    WindowClass *c = name ? class_named(name) : nullptr;
    // The instance has to be the one the class was registered with, as well as the name.
    if (!c || c->record.hInstance != instance)
        return 0;
    for (int i = 0; i < machine.window_count; ++i)
        if (machine.windows[i].alive && strcmp(machine.windows[i].class_name, name) == 0)
            return 0; // the system keeps a class while it has windows
    // The name and record stay in the slot, so window_class can still show them after this.
    c->registered = false;
    return 1;
}

LRESULT WINAPI sim_DefWindowProcA(HWND, UINT message, WPARAM, LPARAM lparam)
{
    enter(Call::DefWindowProcA);
    ++machine.def_window_proc_calls;
    machine.last_def_window_proc_message = message;
    // The system frees the record here. Only noted, not enforced: tests that
    // queue more records than are kept read reused slots.
    if (message == WM_INPUT)
        if (Record *record = record_of(reinterpret_cast<HRAWINPUT>(lparam)))
            record->released = true;
    return def_window_proc_result;
}

// A look at the queue, whatever it retrieves, makes everything in it old:
// a wait then wakes only for what comes after.
void look_at_queue() { ++machine.looks; }
// A message is fresh until the next look. One posted when looks is 5 carries 5; a peek raises
// looks to 6 and the message no longer wakes a wait, though it remains in the queue.
bool fresh(int index) { return machine.posted_at[index] == machine.looks; }

// Gives the queue-state bit under which a message wakes a wait. Messages 0x0201 to 0x020E count as
// buttons, and device notices count as posted messages unless notices_wake_as has chosen another
// kind.
DWORD wake_kind(const MSG &message)
{
    constexpr UINT mouse_move = 0x0200, last_mouse_message = 0x020E;
    constexpr DWORD qs_mousemove = 0x0002, qs_mousebutton = 0x0004;
    if (message.message == WM_INPUT)
        return QS_RAWINPUT;
    if (message.message == mouse_move)
        return qs_mousemove;
    if (message.message > mouse_move && message.message <= last_mouse_message)
        return qs_mousebutton;
    if (message.message == WM_INPUT_DEVICE_CHANGE && machine.notice_wake)
        return machine.notice_wake;
    return QS_POSTMESSAGE;
}

BOOL WINAPI sim_PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove)
{
    if (enter(Call::PeekMessageA))
        return 0;
    // Counts even if nothing is found or the message is left in place. A call that is scripted to
    // fail returns before this and leaves the queue's messages fresh.
    look_at_queue();
    for (int i = 0; i < machine.queue_length; ++i) {
        const MSG &m = machine.queue[i];
        if (window && m.hwnd != window)
            continue;
        // first and last both zero mean no filter; otherwise the range includes both ends.
        if ((first || last) && (m.message < first || m.message > last))
            continue;
        *message = m;
        // Set even when the message is not removed, so sim_GetMessageTime answers for the message
        // seen last.
        machine.message_time = m.time;
        if (remove & PM_REMOVE) {
            // The two arrays run in parallel and must be shifted together, or the remaining
            // messages would take on each other's freshness.
            memmove(&machine.queue[i], &machine.queue[i + 1], (machine.queue_length - i - 1) * sizeof(MSG));
            memmove(&machine.posted_at[i], &machine.posted_at[i + 1],
                    (machine.queue_length - i - 1) * sizeof machine.posted_at[0]);
            --machine.queue_length;
        }
        return 1;
    }
    return 0;
}

BOOL WINAPI sim_TranslateMessage(const MSG *)
{
    enter(Call::TranslateMessage);
    return 0;
}

LRESULT WINAPI sim_DispatchMessageA(const MSG *message)
{
    enter(Call::DispatchMessageA);
    const Window *w = window_of(message->hwnd);
    // Messages for destroyed, unknown or foreign windows are dropped without running a procedure.
    if (!w || !w->alive || w->foreign)
        return 0;
    return w->proc(message->hwnd, message->message, message->wParam, message->lParam);
}

DWORD WINAPI sim_MsgWaitForMultipleObjects(DWORD, const HANDLE *, BOOL, DWORD ms, DWORD mask)
{
    if (enter(Call::MsgWaitForMultipleObjects))
        return WAIT_FAILED;
    // Waits are numbered from 0, and this number is passed to the hook.
    const int nth = machine.waits.count++;
    machine.waits.last_ms = ms;
    if (ms > machine.waits.longest_ms)
        machine.waits.longest_ms = ms;
    machine.waits.last_mask = mask;
    // The hook runs before the queue is examined, so a message it posts is fresh and ends this
    // very wait.
    if (machine.wait_hook)
        machine.wait_hook(nth);
    bool woken = false;
    // The freshness test must come before the look below, which would make the whole queue old.
    // Messages are considered whatever window they are for.
    for (int i = 0; i < machine.queue_length; ++i)
        woken |= fresh(i) && (wake_kind(machine.queue[i]) & mask);
    look_at_queue();
    if (woken)
        return WAIT_OBJECT_0;
    // Nothing can arrive any more once the hook has returned, so an endless wait would hang the
    // test. It is counted in endless and fails instead.
    if (ms == INFINITE) {
        ++machine.waits.endless;
        return WAIT_FAILED;
    }
    // Time passes only when a wait runs out. With a lag of 16, a wait of 100 ms adds 84 ticks and
    // one of 10 ms adds none; taking the smaller of the two keeps the difference from wrapping
    // below zero.
    machine.ticks += ms - (ms < machine.tick_lag ? ms : machine.tick_lag);
    return WAIT_TIMEOUT;
}

BOOL WINAPI sim_DestroyWindow(HWND handle)
{
    if (enter(Call::DestroyWindow))
        return 0;
    Window *w = window_of(handle);
    if (!w || !w->alive)
        return 0;
    // The window is still alive while its procedure handles WM_DESTROY, and the answer is kept for
    // tests. Messages queued for it and registrations naming it are left in place.
    w->destroy_result = w->proc(handle, WM_DESTROY, 0, 0);
    w->alive = false;
    return 1;
}

LONG WINAPI sim_RegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key)
{
    if (enter(Call::RegOpenKeyExA))
        return error_access_denied;
    // Logged before the arguments and the key are checked, so failed look-ups appear too; once 64
    // paths are held, further ones are not recorded. A scripted failure returns above and is not
    // logged.
    if (machine.opened_count < max_opened)
        copy_text(machine.opened[machine.opened_count++], path, max_key_path);
    if (root != HKEY_LOCAL_MACHINE || options != 0 || access != KEY_READ || !path || !key)
        return error_access_denied;
    const int index = key_index(path);
    // A missing key and a denied one give different errors, so tests can tell the two cases apart.
    if (index < 0)
        return error_file_not_found;
    if (machine.keys[index].denied)
        return error_access_denied;
    *key = reinterpret_cast<HKEY>(first_key + index);
    // Raised on success alone. sim_RegCloseKey lowers it, so 0 at the end means that opens and
    // closes balance.
    ++machine.open_keys;
    return ERROR_SUCCESS;
}

// Needs a handle from sim_RegOpenKeyExA. Value names are compared without regard to case and the
// first match wins. With a size but no buffer, the size is told and the call succeeds.
LONG WINAPI sim_RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (enter(Call::RegQueryValueExA))
        return error_file_not_found;
    const uintptr_t value = reinterpret_cast<uintptr_t>(key);
    if (value < first_key || value >= first_key + machine.key_count || reserved || !name)
        return error_invalid_handle;
    const int index = static_cast<int>(value - first_key);
    for (int i = 0; i < machine.value_count; ++i) {
        const Value &v = machine.values[i];
        if (v.key != index || strcasecmp(v.name, name) != 0)
            continue;
        if (type)
            *type = 1; // REG_SZ
        if (!size)
            return ERROR_SUCCESS;
        if (data && *size < v.size) {
            // What a failed read leaves in the buffer is undefined; make it visible.
            memset(data, 'X', *size);
            *size = v.size;
            return error_more_data;
        }
        if (data)
            memcpy(data, v.data, v.size);
        *size = v.size;
        return ERROR_SUCCESS;
    }
    return error_file_not_found;
}

LONG WINAPI sim_RegCloseKey(HKEY)
{
    enter(Call::RegCloseKey);
    // The handle is not examined, so closing once too often shows as a negative count.
    --machine.open_keys;
    return ERROR_SUCCESS;
}

LONG WINAPI sim_GetMessageTime()
{
    enter(Call::GetMessageTime);
    // The time of the message last seen by a peek or handed over by deliver_record.
    return static_cast<LONG>(machine.message_time);
}

// The file functions take a device's name in either of the two forms the
// device list has given, "\\?\..." and, on older systems, "\??\...", as
// Wine does.
Device *device_at_path(const char *path)
{
    for (int i = 0; path && i < machine.device_count; ++i) {
        Device &d = machine.devices[i];
        // Skipping unplugged devices matters after replug, when the old and the new slot hold the
        // same name and only the new one may be opened.
        if (d.attached && strcasecmp(d.name, path) == 0)
            return &d;
    }
    return nullptr;
}

HANDLE WINAPI sim_CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE template_file)
{
    // The request is recorded before it can fail. For the two pointers only their presence is
    // kept, as what they point to may be gone when the test looks.
    FileOpen &open = machine.last_file_open;
    copy_text(open.path, path, sizeof open.path);
    open.access = access;
    open.share = share;
    open.security = security != nullptr;
    open.disposition = disposition;
    open.flags = flags;
    open.template_file = template_file != nullptr;
    if (enter(Call::CreateFileA))
        return INVALID_HANDLE_VALUE;
    // Other dispositions find nothing, since devices exist already and are not created by opening
    // them. A device need not answer HID queries to be opened.
    const Device *device = disposition == OPEN_EXISTING ? device_at_path(path) : nullptr;
    if (!device)
        return INVALID_HANDLE_VALUE;
    for (int i = 0; i < max_files; ++i) {
        if (machine.file_device[i])
            continue;
        // Stored plus 1 because 0 marks a free slot: device 0 is kept as 1, and hid_device
        // subtracts the 1 again.
        machine.file_device[i] = static_cast<int>(device - machine.devices) + 1;
        ++machine.open_files;
        return reinterpret_cast<HANDLE>(first_file + i);
    }
    return INVALID_HANDLE_VALUE;
}

// Gives -1 for handles out of range and for slots that are closed, which is how a second close of
// the same file is noticed.
int file_slot(HANDLE file)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(file);
    if (value < first_file || value >= first_file + max_files || !machine.file_device[value - first_file])
        return -1;
    return static_cast<int>(value - first_file);
}

BOOL WINAPI sim_CloseHandle(HANDLE file)
{
    if (enter(Call::CloseHandle))
        return 0;
    const int slot = file_slot(file);
    // Closing something that is not open fails and is counted, so tests can detect it afterwards.
    if (slot < 0) {
        ++machine.file_misuse;
        return 0;
    }
    machine.file_device[slot] = 0;
    --machine.open_files;
    return 1;
}

// UTF-16 into UTF-8 as Windows converts it: a lone surrogate becomes
// U+FFFD; with no room given the size is told, with too little nothing is.
int WINAPI sim_WideCharToMultiByte(UINT code_page, DWORD flags, LPCWCH wide, int units, LPSTR out, int room,
                                   LPCCH default_char, LPBOOL used_default)
{
    if (enter(Call::WideCharToMultiByte))
        return 0;
    if (code_page != CP_UTF8 || flags != 0 || default_char || used_default || !wide || units == 0 || room < 0)
        return 0;
    // A negative length means terminated text. The terminator is counted in, so it is converted
    // too and the result's length includes it.
    if (units < 0) {
        units = 0;
        while (wide[units])
            ++units;
        ++units;
    }
    // Converted here first, so that the length is known before the caller's buffer is touched. A
    // unit needs at most 4 bytes, and the loop stops when fewer than 4 are left.
    unsigned char bytes[4 * max_hid_string];
    int length = 0;
    for (int i = 0; i < units && length + 4 <= static_cast<int>(sizeof bytes); ++i) {
        uint32_t c = wide[i];
        // A high surrogate followed by a low one makes a single character, and ++i steps over the
        // second unit. 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0
        // 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            bytes[length++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            // Two bytes: 0xE9 becomes C3 A9, its top bits in the first byte and its low six in the
            // second.
            bytes[length++] = static_cast<unsigned char>(0xC0 | c >> 6);
            bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes: 0x20AC becomes E2 82 AC. A replaced surrogate, 0xFFFD, also ends up
            // here.
            bytes[length++] = static_cast<unsigned char>(0xE0 | c >> 12);
            bytes[length++] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            bytes[length++] = static_cast<unsigned char>(0xF0 | c >> 18);
            bytes[length++] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    if (room == 0)
        return length;
    if (!out || length > room)
        return 0;
    memcpy(out, bytes, length);
    return length;
}

// The device behind an open file when it answers HID queries; null when it
// is none, or when the plant answers.
const Device *hid_device(HANDLE file, bool &planted)
{
    // The planted answer depends on how the code under test loaded the hid module: any search
    // other than search_system_folder gets it. planted is assigned on every path, so callers may
    // pass it uninitialised.
    planted = machine.planted_hid && fake_loader::load_search(Module::hid) != kestrapod::search_system_folder;
    if (planted) {
        ++machine.planted_calls;
        return nullptr;
    }
    const int slot = file_slot(file);
    if (slot < 0)
        return nullptr;
    const Device &d = machine.devices[machine.file_device[slot] - 1];
    // The device is checked again at each query, so a file opened earlier stops answering once its
    // device is unplugged.
    return d.hid && d.attached ? &d : nullptr;
}

// As Wine answers, and Windows documents: a buffer too small for the whole
// string and its terminator gets nothing; one over 4,093 bytes fails, as
// some transports refuse it.
BOOLEAN copy_hid_string(const HidString &string, PVOID buffer, ULONG size)
{
    constexpr ULONG largest_buffer = 4093;
    // Sizes are in bytes and units take two: 7 units need 16 bytes with the terminator. The upper
    // limit of 4093 lets through strings of at most 2045 units.
    const ULONG whole = (static_cast<ULONG>(string.length) + 1) * sizeof(WCHAR);
    if (!string.present || !buffer || size < whole || size > largest_buffer)
        return 0;
    memcpy(buffer, string.units, string.length * sizeof(WCHAR));
    static_cast<WCHAR *>(buffer)[string.length] = 0;
    return 1;
}

BOOLEAN planted_string(PVOID buffer, ULONG size)
{
    // The last number is the length and must match the letters given, since it decides how many
    // units are copied.
    HidString plant = {true, {'P', 'l', 'a', 'n', 't', 'e', 'd'}, 7};
    return copy_hid_string(plant, buffer, size);
}

BOOLEAN WINAPI sim_HidD_GetAttributes(HANDLE file, PHIDD_ATTRIBUTES attributes)
{
    // enter stands first so that the call is logged even when the pointer is null.
    if (enter(Call::HidD_GetAttributes) || !attributes)
        return 0;
    bool planted;
    const Device *device = hid_device(file, planted);
    // Tested before device, which is null here as well and would otherwise make the call fail.
    if (planted) {
        *attributes = HIDD_ATTRIBUTES{sizeof(HIDD_ATTRIBUTES), 0xBAD, 0xBAD, 0};
        return 1;
    }
    if (!device)
        return 0;
    *attributes = HIDD_ATTRIBUTES{sizeof(HIDD_ATTRIBUTES), device->vendor, device->product, 0x0100};
    return 1;
}

BOOLEAN WINAPI sim_HidD_GetProductString(HANDLE file, PVOID buffer, ULONG size)
{
    if (enter(Call::HidD_GetProductString))
        return 0;
    bool planted;
    const Device *device = hid_device(file, planted);
    if (planted)
        return planted_string(buffer, size);
    return device ? copy_hid_string(device->product_string, buffer, size) : 0;
}

BOOLEAN WINAPI sim_HidD_GetSerialNumberString(HANDLE file, PVOID buffer, ULONG size)
{
    if (enter(Call::HidD_GetSerialNumberString))
        return 0;
    bool planted;
    const Device *device = hid_device(file, planted);
    if (planted)
        return planted_string(buffer, size);
    return device ? copy_hid_string(device->serial, buffer, size) : 0;
}

DWORD WINAPI sim_GetTickCount()
{
    enter(Call::GetTickCount);
    return machine.ticks;
}

HMODULE WINAPI sim_GetModuleHandleA(LPCSTR name)
{
    enter(Call::GetModuleHandleA);
    // Null asks for the program's own module and gets the value module_instance reports; a named
    // module is not found.
    return name ? nullptr : reinterpret_cast<HMODULE>(instance_value);
}

void WINAPI sim_InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    enter(Call::InitializeCriticalSection);
    note_lock(section);
    // Initialising a lock that is live is misuse; after a deletion it may be initialised again.
    if (machine.lock.live)
        ++machine.lock_misuse;
    ++machine.lock.initialised;
    machine.lock.live = true;
    machine.lock.depth = 0;
}

void WINAPI sim_EnterCriticalSection(LPCRITICAL_SECTION section)
{
    enter(Call::EnterCriticalSection);
    note_lock(section);
    // Windows lets a thread enter a critical section it already holds, but here a nested enter
    // counts as misuse. The depth still goes up, so the matching leaves balance.
    if (!machine.lock.live || machine.lock.depth > 0)
        ++machine.lock_misuse;
    ++machine.lock.enters;
    ++machine.lock.depth;
}

void WINAPI sim_LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    enter(Call::LeaveCriticalSection);
    note_lock(section);
    // Leaving without having entered is misuse, and the depth then goes negative.
    if (!machine.lock.live || machine.lock.depth <= 0)
        ++machine.lock_misuse;
    ++machine.lock.leaves;
    --machine.lock.depth;
}

void WINAPI sim_DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    enter(Call::DeleteCriticalSection);
    note_lock(section);
    // The lock must have been left before it is deleted.
    if (!machine.lock.live || machine.lock.depth != 0)
        ++machine.lock_misuse;
    ++machine.lock.deleted;
    machine.lock.live = false;
}

LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    ++machine.test_window_messages;
    // The first 256 messages are logged in full, while test_window_messages counts those beyond as
    // well. Whether a WM_INPUT record was already released is noted at receipt, because it may be
    // released later.
    if (machine.received_count < max_received)
        machine.received[machine.received_count++] =
            Received{window, message, wparam, lparam,
                     message == WM_INPUT && record_released(reinterpret_cast<HRAWINPUT>(lparam))};
    return 0;
}

// Each simulated function must have the system function's own signature.
#define SIM_EXPORT(module, name) \
    {static_cast<int>(module), #name, fake_loader::as_export(static_cast<decltype(&::name)>(sim_##name))},
// The cast in SIM_EXPORT stops the build if a sim_ function differs from the declaration of the
// same name in the system headers.
#define SIM_USER32(name) SIM_EXPORT(Module::user32, name)
#define SIM_ADVAPI32(name) SIM_EXPORT(Module::advapi32, name)
#define SIM_KERNEL32(name) SIM_EXPORT(Module::kernel32, name)
#define SIM_HID(name) SIM_EXPORT(Module::hid, name)
// call_module uses a Call's value as an index here, so the entry-point lists must come in the same
// order as the values of Call.
const fake_loader::Export exports[call_count] = {
    RAWINPUT_USER32_ENTRY_POINTS(SIM_USER32)
    RAWINPUT_ADVAPI32_ENTRY_POINTS(SIM_ADVAPI32)
    RAWINPUT_KERNEL32_ENTRY_POINTS(SIM_KERNEL32)
    RAWINPUT_HID_ENTRY_POINTS(SIM_HID)
};

const char *const module_files[module_count] = {"user32.dll", "advapi32.dll", "kernel32.dll", "hid.dll"};

}

Module call_module(Call call) { return static_cast<Module>(exports[static_cast<int>(call)].module); }

// Ignores case and one backslash at the end of either path: "A\B\" equals "a\b". The empty-string
// checks keep the index from running below zero.
bool same_key_path(const char *a, const char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    if (la && a[la - 1] == '\\')
        --la;
    if (lb && b[lb - 1] == '\\')
        --lb;
    return la == lb && strncasecmp(a, b, la) == 0;
}

void reset()
{
    // Also clears the hooks and scripted behaviour, and makes all earlier handles invalid, since
    // the counts they are checked against return to zero.
    memset(&machine, 0, sizeof machine);
    fake_loader::reset();
}

// Adds the device silently; plug also sends a notice. Slots are not reused before reset, so
// handles stay distinct. When the table is full, null is returned.
HANDLE add_device(DWORD type, const char *name)
{
    if (machine.device_count >= max_devices)
        return nullptr;
    Device &d = machine.devices[machine.device_count];
    d = Device{};
    d.type = type;
    copy_text(d.name, name, sizeof d.name);
    d.name_length = static_cast<UINT>(strlen(d.name)) + 1;
    d.listed = true;
    d.attached = true;
    return handle_of(machine.device_count++);
}

HANDLE add_mouse(const char *name) { return add_device(RIM_TYPEMOUSE, name); }

// The registry key is the device name with its prefix and class identifier dropped and # turned
// into a backslash, so both must change together. Number 7 gives PID_0007 in each. With a null
// description no key is made.
HANDLE add_hid_mouse(int number, const char *description)
{
    char name[128];
    snprintf(name, sizeof name, "\\\\?\\HID#VID_1234&PID_%04d#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}", number);
    if (description) {
        char key[128];
        snprintf(key, sizeof key, "System\\CurrentControlSet\\Enum\\HID\\VID_1234&PID_%04d\\0&0000&0&0", number);
        set_text(key, "DeviceDesc", description);
    }
    return add_mouse(name);
}

// The handle must be one that was added: like the other functions here that take a device, this
// does not check for null.
void set_name_length(HANDLE device, UINT length) { device_of(device)->name_length = length; }
const char *device_name(HANDLE device) { return device_of(device)->name; }

namespace {

void set_hid_string(HidString &string, const char16_t *text)
{
    // Null text means the device has no such string; empty text is a string that is present with
    // length 0.
    string = HidString{};
    string.present = text != nullptr;
    for (; text && text[string.length] && string.length < max_hid_string; ++string.length)
        string.units[string.length] = static_cast<WCHAR>(text[string.length]);
}

}

void set_hid(HANDLE device, USHORT vendor, USHORT product, const char16_t *product_string, const char16_t *serial)
{
    Device *d = device_of(device);
    d->hid = true;
    d->vendor = vendor;
    d->product = product;
    set_hid_string(d->product_string, product_string);
    set_hid_string(d->serial, serial);
}

void unset_hid(HANDLE device) { device_of(device)->hid = false; }
void fail_name_query(HANDLE device) { device_of(device)->name_query_fails = true; }

// Takes the device away without telling anyone; remove does the same and posts a notice. The slot
// and the name remain readable.
void unplug(HANDLE device)
{
    Device *d = device_of(device);
    d->listed = false;
    d->attached = false;
}

bool notify(HANDLE device, WPARAM change)
{
    const Registration *mice = registration_for(1, 2);
    // A notice needs a mouse registration that asked for notices and names a window. Otherwise
    // nothing is posted and the result is false.
    if (!mice || !(mice->flags & RIDEV_DEVNOTIFY) || !mice->target)
        return false;
    post(mice->target, WM_INPUT_DEVICE_CHANGE, change, reinterpret_cast<LPARAM>(device));
    return true;
}

HANDLE plug(DWORD type, const char *name)
{
    const HANDLE device = add_device(type, name);
    // The device is added first, so it can be queried by the time the notice is handled.
    notify(device, GIDC_ARRIVAL);
    return device;
}

HANDLE plug_hid_mouse(int number, const char *description)
{
    const HANDLE device = add_hid_mouse(number, description);
    notify(device, GIDC_ARRIVAL);
    return device;
}

HANDLE replug(HANDLE device)
{
    unplug(device);
    // The reference stays good while the new device is added, because that goes into another slot.
    // The same name comes back under a new handle. Only type and name carry over, so HID answers
    // must be set again, and no removal is announced.
    const Device &was = *device_of(device);
    return plug(was.type, was.name);
}

void remove(HANDLE device)
{
    // Unplugged before the notice is posted, so whoever handles it finds that queries on the
    // handle already fail.
    unplug(device);
    notify(device, GIDC_REMOVAL);
}

void announce_at_registration(bool on) { machine.announce = on; }
void notices_wake_as(DWORD kind) { machine.notice_wake = kind; }

void unlist_all()
{
    // Handles keep working, as attached is untouched.
    for (int i = 0; i < machine.device_count; ++i)
        machine.devices[i].listed = false;
}

void between_list_queries(void (*hook)()) { machine.between_list_queries = hook; }
void fill_list_partially() { machine.fill_partially = true; }
int list_queries() { return machine.list_queries; }

void add_key(const char *key)
{
    if (key_index(key) >= 0 || machine.key_count >= max_keys)
        return;
    copy_text(machine.keys[machine.key_count++].path, key, max_key_path);
}

void set_value(const char *key, const char *name, const void *data, DWORD size)
{
    // The key is created even if the value is then dropped for its size or for lack of room.
    // Setting the same name twice adds a second value, and look-ups keep finding the first.
    add_key(key);
    if (machine.value_count >= max_values || size > max_value_data)
        return;
    Value &v = machine.values[machine.value_count++];
    v.key = key_index(key);
    copy_text(v.name, name, sizeof v.name);
    memcpy(v.data, data, size);
    v.size = size;
}

void set_text(const char *key, const char *name, const char *text)
{
    set_value(key, name, text, static_cast<DWORD>(strlen(text) + 1));
}

void deny_key(const char *key)
{
    add_key(key);
    // The key still exists, so opening it reports denied access and not a missing key.
    machine.keys[key_index(key)].denied = true;
}

int opened_key_count() { return machine.opened_count; }
const char *opened_key(int index) { return machine.opened[index]; }
int open_keys() { return machine.open_keys; }

const WindowClass *window_class(const char *name)
{
    // Classes no longer registered are found as well, so their last record can be inspected;
    // class_registered tells whether one is live.
    for (const WindowClass &c : machine.classes)
        if (strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

bool class_registered(const char *name) { return class_named(name) != nullptr; }
const Window *window(HWND handle) { return window_of(handle); }

int live_windows()
{
    int n = 0;
    for (int i = 0; i < machine.window_count; ++i)
        n += machine.windows[i].alive;
    return n;
}

HWND last_window()
{
    // The newest window made by either route, alive or not.
    return machine.window_count ? reinterpret_cast<HWND>(first_window + machine.window_count - 1) : nullptr;
}

HWND create_test_window(WNDPROC procedure)
{
    // Bypasses sim_CreateWindowExA: nothing is logged, scripted failures do not apply and no class
    // has to be registered.
    Window &w = machine.windows[machine.window_count];
    w = Window{};
    w.alive = true;
    copy_text(w.class_name, "TestWindow", sizeof w.class_name);
    w.proc = procedure;
    return reinterpret_cast<HWND>(first_window + machine.window_count++);
}

HWND create_test_window() { return create_test_window(test_window_proc); }

HWND create_foreign_window()
{
    const HWND handle = create_test_window();
    window_of(handle)->foreign = true;
    return handle;
}

// Ends the window without WM_DESTROY, so its procedure is not told.
void destroy_test_window(HWND window) { window_of(window)->alive = false; }

int test_window_messages() { return machine.test_window_messages; }
int received_count() { return machine.received_count; }
Received received(int index) { return machine.received[index]; }
HINSTANCE module_instance() { return reinterpret_cast<HINSTANCE>(instance_value); }

void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A full queue drops the message and the sender is not told.
    if (machine.queue_length >= max_queue)
        return;
    // Stamped with the current number of looks, which makes the message fresh until the next one.
    machine.posted_at[machine.queue_length] = machine.looks;
    MSG &m = machine.queue[machine.queue_length++];
    m = MSG{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    // With ticks at 1000 and a lead of 5 the message is stamped 1005, later than the clock reads.
    m.time = machine.ticks + machine.message_lead;
}

int queued(HWND window)
{
    int n = 0;
    for (int i = 0; i < machine.queue_length; ++i)
        n += machine.queue[i].hwnd == window;
    return n;
}

int queued_total() { return machine.queue_length; }

DWORD ticks() { return machine.ticks; }
void advance_ticks(DWORD ms) { machine.ticks += ms; }
void set_ticks(DWORD ms) { machine.ticks = ms; }
void lead_message_times(DWORD ms) { machine.message_lead = ms; }

int open_files() { return machine.open_files; }
FileOpen last_file_open() { return machine.last_file_open; }
int file_misuse() { return machine.file_misuse; }
void plant_hid() { machine.planted_hid = true; }
int planted_calls() { return machine.planted_calls; }
void on_wait(void (*hook)(int nth)) { machine.wait_hook = hook; }
void lag_ticks(DWORD ms) { machine.tick_lag = ms; }
Wait waits() { return machine.waits; }
int def_window_proc_calls() { return machine.def_window_proc_calls; }
UINT last_def_window_proc_message() { return machine.last_def_window_proc_message; }

Registration registration() { return registration_of(1, 2); }

Registration registration_of(USHORT usage_page, USHORT usage)
{
    const Registration *r = registration_for(usage_page, usage);
    return r ? *r : Registration{};
}

int registration_count() { return machine.registration_count; }
int removals() { return machine.removals; }

BOOL register_own(const RAWINPUTDEVICE *devices, UINT count)
{
    // Goes round the entry point, so the request is neither logged nor open to scripted failure,
    // and last_request keeps what the code under test asked for. The system's rules still apply.
    return apply_registration(devices, count, sizeof(RAWINPUTDEVICE));
}

BOOL register_own(USHORT usage_page, USHORT usage, DWORD flags, HWND target)
{
    const RAWINPUTDEVICE device{usage_page, usage, flags, target};
    return register_own(&device, 1);
}
RawInputRequest last_raw_input_request() { return machine.last_request; }
HANDLE last_device_info_query() { return machine.last_info_query; }

RAWINPUT mouse_record(HANDLE device, USHORT flags, USHORT button_flags, USHORT button_data, LONG x, LONG y)
{
    RAWINPUT record;
    // Clears padding and unused fields too, since store_record copies the struct byte by byte.
    memset(&record, 0, sizeof record);
    record.header.dwType = RIM_TYPEMOUSE;
    record.header.dwSize = sizeof record;
    record.header.hDevice = device;
    record.data.mouse.usFlags = flags;
    record.data.mouse.usButtonFlags = button_flags;
    record.data.mouse.usButtonData = button_data;
    record.data.mouse.lLastX = x;
    record.data.mouse.lLastY = y;
    return record;
}

HRAWINPUT store_record(const void *bytes, UINT length, UINT reported, UINT read_result)
{
    const int index = machine.next_record;
    // Slots are used in a circle: the 4097th record overwrites the first and gets the same handle,
    // 1.
    machine.next_record = (machine.next_record + 1) % max_records;
    Record &r = machine.records[index];
    // Bytes beyond 2048 are cut off, but reported keeps the caller's figure.
    r.length = length < max_record_bytes ? length : max_record_bytes;
    memcpy(r.bytes, bytes, r.length);
    r.reported = reported;
    r.read_result = read_result;
    r.released = false;
    return reinterpret_cast<HRAWINPUT>(static_cast<uintptr_t>(index + 1));
}

HRAWINPUT store_record(const RAWINPUT &record)
{
    return store_record(&record, sizeof record, sizeof record);
}

void queue_record(const RAWINPUT &record, WPARAM code)
{
    const Registration mice = registration();
    // As no window has asked for mouse input, nothing is stored or queued.
    if (!mice.active)
        return;
    post(mice.target, WM_INPUT, code, reinterpret_cast<LPARAM>(store_record(record)));
}

LRESULT deliver_record(const RAWINPUT &record, WPARAM code)
{
    const Registration mice = registration();
    const Window *target = window_of(mice.target);
    if (!mice.active || !target || !target->alive)
        return 0;
    // Calls the procedure directly, without the queue, so no message is made that could wake a
    // wait. The time has to be set here because no peek does it, and message_lead is not added.
    machine.message_time = machine.ticks;
    return target->proc(mice.target, WM_INPUT, code, reinterpret_cast<LPARAM>(store_record(record)));
}

bool record_released(HRAWINPUT handle)
{
    const Record *record = record_of(handle);
    // Refers to the slot's present record; reusing the slot clears the mark.
    return record && record->released;
}

int raw_data_reads() { return machine.raw_data_reads; }

Lock lock() { return machine.lock; }
int lock_misuse() { return machine.lock_misuse; }

}

// Windows' loader, which compares file names without regard to case.
const fake_loader::System fake_loader::simulated_system = {sim::module_files, sim::module_count, sim::exports,
                                                           sim::call_count, true};
