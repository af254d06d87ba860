// A device list of arbitrary entries, names and registry values through
// discovery and labelling, checked against a model of which devices must be
// reported and what each label must say.
//
// Input: up to 40 devices, each: a flags byte, [a type byte], [a reported
// name length (2 bytes)], the name's length (2 bytes) and bytes, the
// description's length (2 bytes) and bytes. Flags: bits 0-1 the type (3:
// the next byte), bit 2 a reported name length, bit 3 the name query fails,
// bit 4 the name begins with the Remote Desktop mouse's form (bit 5: the
// older four characters), bit 6 the description is stored under the key the
// name leads to, bit 7 that key refuses to be opened. Each reported mouse
// must keep its name to be told again by, when the name fits.
#include "harness.h"

#include <strings.h>

namespace {

constexpr int max_fuzz_devices = 40;
constexpr size_t max_name = 1500;
constexpr size_t max_desc = 400;
constexpr char enum_key[] = "System\\CurrentControlSet\\Enum\\";
constexpr char default_label[] = "Unidentified input device";

struct Device {
    DWORD type;
    char name[2100];        // as the system holds it: up to its first zero
    UINT name_length;       // what the system reports
    bool name_query_fails;
    bool has_desc;
    bool denied;
    char key[2200];
    unsigned char desc[max_desc];
    DWORD desc_size;
};

Device devices[max_fuzz_devices];

// The bytes the library's name buffer holds after its two name queries.
void name_as_read(const Device &d, char *buffer, size_t room)
{
    memset(buffer, 0, room);
    if (d.name_length > 1024 || d.name_query_fails)
        return;
    const size_t whole = strlen(d.name) + 1;
    memcpy(buffer, d.name, whole < d.name_length ? whole : d.name_length);
}

UINT name_length_as_read(const Device &d) { return d.name_length > 1024 ? 0 : d.name_length; }

bool accepted(const Device &d)
{
    if (d.type != RIM_TYPEMOUSE)
        return false;
    char name[1025];
    name_as_read(d, name, sizeof name);
    if (name_length_as_read(d) < 22)
        return true;
    const bool form = name[0] == '\\' && name[3] == '\\' &&
                      ((name[1] == '?' && name[2] == '?') || (name[1] == '\\' && name[2] == '?'));
    return !form || memcmp(name + 4, "Root#RDP_MOU#0000#", 18) != 0;
}

// The key below the Enum key that the name leads to.
void key_of(const Device &d, char *key)
{
    char name[1026];
    name_as_read(d, name, sizeof name);
    const UINT n = name_length_as_read(d);
    strcpy(key, enum_key);
    if (n < 4)
        return;
    size_t k = strlen(key);
    for (UINT i = 4; i < n && name[i] != '{' && name[i]; ++i)
        key[k++] = name[i] == '#' ? '\\' : name[i];
    key[k] = 0;
}

// The name the library keeps to tell the device again: the name as read,
// when it fits, else nothing.
void expected_identity(const Device &d, char *identity)
{
    char name[1025];
    name_as_read(d, name, sizeof name);
    const size_t used = strnlen(name, name_length_as_read(d));
    identity[0] = 0;
    if (used > 0 && used < kestrapod::rawinput::identity_name_size) {
        memcpy(identity, name, used);
        identity[used] = 0;
    }
}

// The label the device must get, as a string.
void expected_label(const Device &d, int count, char *label)
{
    strcpy(label, default_label);
    if (name_length_as_read(d) < 4)
        return;
    char key[2200];
    key_of(d, key);
    bool exists = false;
    for (int i = 0; i < count; ++i)
        if (sim::same_key_path(devices[i].key, key) && (devices[i].has_desc || devices[i].denied)) {
            exists = true;
            if (devices[i].denied)
                return;
        }
    if (!exists)
        return;
    // The first description stored under that key is the one read.
    for (int i = 0; i < count; ++i)
        if (devices[i].has_desc && sim::same_key_path(devices[i].key, key)) {
            if (devices[i].desc_size > kestrapod::device_label_size)
                return;
            char buffer[kestrapod::device_label_size] = {};
            memcpy(buffer, default_label, sizeof default_label);
            memcpy(buffer, devices[i].desc, devices[i].desc_size);
            // A text that fills the buffer is cut at its last byte, or
            // before a UTF-8 character that does not fit whole there.
            size_t end = kestrapod::device_label_size - 1;
            if (strnlen(buffer, kestrapod::device_label_size) == kestrapod::device_label_size &&
                (static_cast<unsigned char>(buffer[end]) & 0xC0) == 0x80) {
                size_t start = end;
                while (start > end - 3 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80)
                    --start;
                const unsigned char first = static_cast<unsigned char>(buffer[start - 1]);
                const size_t bytes = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
                if (start - 1 + bytes > end)
                    end = start - 1;
            }
            buffer[end] = 0;
            strcpy(label, buffer);
            // An indirect string, "@...;text", gives its text after the last
            // ';', or the default label when nothing follows it.
            const size_t value_length = strnlen(buffer, devices[i].desc_size);
            const char *last = nullptr;
            for (size_t k = 0; buffer[0] == '@' && k < value_length; ++k)
                if (buffer[k] == ';')
                    last = buffer + k;
            if (last) {
                const size_t rest = static_cast<size_t>(buffer + value_length - (last + 1));
                if (rest == 0) {
                    strcpy(label, default_label);
                } else {
                    memcpy(label, last + 1, rest);
                    label[rest] = 0;
                }
            }
            if (!label[0])
                strcpy(label, default_label);
            return;
        }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reset_library();
    fuzz::Reader in{data, size};

    int count = 0;
    while (!in.done() && count < max_fuzz_devices) {
        Device &d = devices[count];
        memset(&d, 0, sizeof d);
        const uint8_t flags = in.byte();
        d.type = (flags & 3) == 3 ? in.byte() : flags & 3;
        const bool reported_length = flags & 4;
        const UINT reported = reported_length ? in.u16() : 0;
        d.name_query_fails = flags & 8;
        size_t at = 0;
        if (flags & 16) {
            const char *form = (flags & 32) ? "\\??\\Root#RDP_MOU#0000#" : "\\\\?\\Root#RDP_MOU#0000#";
            strcpy(d.name, form);
            at = strlen(form);
        }
        const size_t length = in.u16() % max_name;
        at += in.bytes(d.name + at, length);
        d.name[at] = 0;
        d.desc_size = static_cast<DWORD>(in.bytes(d.desc, in.u16() % max_desc));

        const HANDLE handle = sim::add_device(d.type, d.name);
        d.name_length = static_cast<UINT>(strlen(d.name)) + 1;
        if (reported_length) {
            sim::set_name_length(handle, reported);
            d.name_length = reported;
        }
        if (d.name_query_fails)
            sim::fail_name_query(handle);
        key_of(d, d.key);
        if (flags & 64) {
            sim::set_value(d.key, "DeviceDesc", d.desc, d.desc_size);
            d.has_desc = true;
        }
        if (flags & 128) {
            sim::deny_key(d.key);
            d.denied = true;
        }
        ++count;
    }

    int expected_count = 0;
    int reported_at[max_fuzz_devices];
    for (int i = 0; i < count; ++i)
        if (accepted(devices[i]) && expected_count < kestrapod::max_devices)
            reported_at[expected_count++] = i;

    const int32_t started = KestrapodStart();
    FUZZ_CHECK(started == expected_count);
    FUZZ_CHECK(kestrapod::device_table.count == expected_count);
    fuzz::check_invariants();
    for (int i = 0; i < expected_count; ++i) {
        const char *label = KestrapodDeviceLabel(static_cast<uint32_t>(i));
        FUZZ_CHECK(label != nullptr);
        FUZZ_CHECK(memchr(label, 0, kestrapod::device_label_size) != nullptr);
        char expected[kestrapod::device_label_size];
        expected_label(devices[reported_at[i]], count, expected);
        FUZZ_CHECK(strcmp(label, expected) == 0);
        FUZZ_CHECK(kestrapod::device_table.slots[i].handle == reinterpret_cast<HANDLE>(0x100 + reported_at[i]));
        char identity[kestrapod::rawinput::identity_name_size];
        expected_identity(devices[reported_at[i]], identity);
        FUZZ_CHECK(strcmp(kestrapod::rawinput::state.identities[i].name, identity) == 0);
        FUZZ_CHECK(kestrapod::device_table.slots[i].lost_at == 0);
    }
    FUZZ_CHECK(KestrapodDeviceLabel(static_cast<uint32_t>(expected_count)) == nullptr);
    if (started == 0) {
        // Nothing of the set-up may stay behind when no mouse qualified.
        FUZZ_CHECK(sim::live_windows() == 0);
        FUZZ_CHECK(!sim::class_registered(kestrapod::rawinput::capture_class_name));
        FUZZ_CHECK(!sim::registration().active);
        FUZZ_CHECK(!sim::lock().live);
    }
    KestrapodStop();
    fuzz::check_invariants();
    return 0;
}
