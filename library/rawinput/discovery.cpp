#include "discovery.h"

#include <string.h>

#include "common/report.h"
#include "device_record.h"
#include "entry_points.h"
#include "state.h"

namespace kestrapod::rawinput {

namespace {

constexpr char enum_key[] = "System\\CurrentControlSet\\Enum\\";
constexpr UINT enum_key_length = sizeof enum_key - 1;

// Device names begin with one of two four-character forms (older systems
// wrote the first, current ones the second), then the device's own path.
constexpr UINT name_form_length = 4;
constexpr char remote_desktop_mouse[] = "Root#RDP_MOU#0000#";
constexpr UINT remote_desktop_prefix_length = name_form_length + sizeof remote_desktop_mouse - 1;

bool is_name_form(const char *name)
{
    return name[0] == '\\' && name[3] == '\\' &&
           ((name[1] == '?' && name[2] == '?') || (name[1] == '\\' && name[2] == '?'));
}

// The device's name into `name` (zero-filled by the caller, with room for
// max_device_name bytes), or 0 when it cannot be had. Returns the length the
// system reported, the terminator included.
UINT query_device_name(HANDLE device, char *name)
{
    UINT size = 0;
    entry_points.GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, nullptr, &size);
    if (size > max_device_name)
        return 0;
    const UINT length = size;
    entry_points.GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, name, &size);
    return length;
}

// A device's name as the system gave it, zero-filled beyond what it wrote.
struct DeviceName {
    char text[max_device_name];
    UINT length; // as the system reported it, the terminator included; 0 when it could not be had
};

// Keeps the name read for a device when it fits, else nothing: a name cut
// short could be another device's.
DeviceIdentity identity_of(const DeviceName &name)
{
    DeviceIdentity identity;
    memset(&identity, 0, sizeof identity);
    const size_t used = strnlen(name.text, name.length);
    if (used == 0 || used >= identity_name_size)
        return identity;
    memcpy(identity.name, name.text, used);
    identity.name[used] = 0;
    return identity;
}

// As accept_device, with the device's name read into `name` on the way.
int screen_device(const RAWINPUTDEVICELIST &entry, DeviceName &name)
{
    memset(&name, 0, sizeof name);
    if (entry.dwType != RIM_TYPEMOUSE)
        return 0;
    name.length = query_device_name(entry.hDevice, name.text);
    return !(name.length >= remote_desktop_prefix_length && is_name_form(name.text) &&
             memcmp(name.text + name_form_length, remote_desktop_mouse, sizeof remote_desktop_mouse - 1) == 0);
}

// Device names as the system compares them: without regard to case.
bool same_name(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// The slot of the lost mouse this one is, by its name: the earliest lost of
// those that share it. -1 when it is none of them.
int32_t returning_slot(const DeviceIdentity &identity)
{
    if (!identity.name[0])
        return -1;
    return earliest_lost([&](int32_t i) { return same_name(state.identities[i].name, identity.name); });
}

// Appends the device with its label, identity and record; -1 when the
// table is full. The description is read straight into the cleared slot, so
// that what the read leaves after its end is the default label's.
int32_t append_device(const RAWINPUTDEVICELIST &entry, const DeviceName &name)
{
    const int32_t index = add_device(entry.hDevice, nullptr);
    if (index < 0)
        return -1;
    lookup_device_label(device_table.slots[index].label, device_label_size, entry);
    state.identities[index] = identity_of(name);
    fill_device_record(index, name.text);
    return index;
}

void write_default_label(char *buffer) { memcpy(buffer, default_label, sizeof default_label); }

// Current systems store the description as an indirect string such as
// "@msmouse.inf,%hid.mousedevice%;HID-compliant mouse", whose text comes
// after its last ';'; one with no text there names nothing. `size` is the
// number of bytes read. Any other value stays as read.
void take_indirect_text(char *buffer, DWORD size)
{
    if (buffer[0] != '@')
        return;
    // The value's text ends at its terminator, or with its bytes when it was
    // stored without one.
    DWORD end = 0;
    while (end < size && buffer[end])
        ++end;
    DWORD separator = end;
    for (DWORD i = 0; i < end; ++i)
        if (buffer[i] == ';')
            separator = i;
    if (separator == end)
        return;
    const DWORD text = end - separator - 1;
    if (text == 0) {
        write_default_label(buffer);
        return;
    }
    memmove(buffer, buffer + separator + 1, text);
    buffer[text] = 0;
}

// Appends the entry when it is a mouse to report, with what tells it again;
// a full table ignores further mice.
void take_listed_device(const RAWINPUTDEVICELIST &entry)
{
    DeviceName name;
    if (screen_device(entry, name))
        append_device(entry, name);
}

}

int enumerate_devices()
{
    UINT count = 0;
    entry_points.GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST));
    if (count == 0)
        return 0;
    begin_device_list(&ring_lock_calls);

    RAWINPUTDEVICELIST list[max_listed_devices];
    UINT room = count < max_listed_devices ? count : max_listed_devices;
    const UINT written = entry_points.GetRawInputDeviceList(list, &room, sizeof(RAWINPUTDEVICELIST));
    // Only what the system wrote is offered: nothing when the query failed
    // (the list grew in between), never more than the buffer holds.
    if (written != static_cast<UINT>(-1))
        for (UINT i = 0; i < written && i < max_listed_devices && i < count; ++i)
            take_listed_device(list[i]);
    return 1;
}

int accept_device(const RAWINPUTDEVICELIST &entry)
{
    DeviceName name;
    return screen_device(entry, name);
}

void lookup_device_label(char *buffer, uint32_t length, const RAWINPUTDEVICELIST &entry)
{
    buffer[0] = 0;
    if (length <= sizeof default_label)
        return;
    write_default_label(buffer);

    // One spare byte ends a name that runs to its last character.
    char name[max_device_name + 1] = {};
    const UINT name_length = query_device_name(entry.hDevice, name);
    // A name without the four-character form names no key.
    if (name_length < name_form_length)
        return;

    // The part between the form and the first '{', with '#' as '\', is the
    // device's key below the Enum key.
    char *end = name + name_form_length;
    char *const last = name + name_length;
    for (; end < last && *end != '{'; ++end)
        if (*end == '#')
            *end = '\\';
    *end = 0;

    char key_path[enum_key_length + max_device_name + 1];
    memcpy(key_path, enum_key, enum_key_length);
    memcpy(key_path + enum_key_length, name + name_form_length, end - (name + name_form_length) + 1);

    HKEY key;
    if (entry_points.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD type;
    DWORD size = length;
    const LONG read = entry_points.RegQueryValueExA(key, "DeviceDesc", nullptr, &type,
                                                    reinterpret_cast<LPBYTE>(buffer), &size);
    entry_points.RegCloseKey(key);
    if (read != ERROR_SUCCESS) {
        write_default_label(buffer);
        return;
    }
    // A text that fills the buffer is cut, never inside a character, as
    // every back end cuts its labels.
    buffer[kestrapod::label_length(buffer, strnlen(buffer, length), length - 1)] = 0;
    take_indirect_text(buffer, size);
    if (!buffer[0])
        write_default_label(buffer);
}

void device_arrived(HANDLE device)
{
    // A null handle is no device's. The system announces every present
    // device when notices are first asked for: those are in the table.
    if (!device || find_device(device) >= 0)
        return;
    RID_DEVICE_INFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    const UINT read = entry_points.GetRawInputDeviceInfoA(device, RIDI_DEVICEINFO, &info, &size);
    // A device gone again before this question is no arrival.
    if (read == static_cast<UINT>(-1) || read < 2 * sizeof(DWORD))
        return;
    const RAWINPUTDEVICELIST entry = {device, info.dwType};
    DeviceName name;
    if (!screen_device(entry, name))
        return;
    // A returning mouse keeps its label; what it tells of itself is asked
    // again, before the caller hears of it.
    int32_t index = returning_slot(identity_of(name));
    if (index >= 0)
        fill_device_record(index, name.text);
    else
        index = append_device(entry, name);
    if (index >= 0)
        report_arrival(index, device);
}

}
