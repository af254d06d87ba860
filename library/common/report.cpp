#include "report.h"

#include <string.h>

namespace kestrapod {

namespace {

bool continues_character(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the character this byte begins; 1 for a byte that begins none
// of more than one byte.
size_t character_bytes(unsigned char byte) { return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1; }

// A notice about a device itself; it carries its kind, index and an amount.
void push_notice(int32_t kind, int32_t index, int32_t amount = 0)
{
    hold_ring();
    push_event(kind, index, 0, amount);
    release_ring();
}

}

const char *label_for(const char *name) { return name && name[0] ? name : default_label; }

size_t label_length(const char *text, size_t length, size_t room)
{
    if (length <= room)
        return length;
    // When the first byte left out continues a character begun within the
    // kept bytes, that character goes whole. A UTF-8 character has at most
    // three bytes after its first; text that is no UTF-8 is cut where it is.
    if (!continues_character(static_cast<unsigned char>(text[room])))
        return room;
    for (size_t back = 1; back <= 3 && back <= room; ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[room - back]);
        if (continues_character(byte))
            continue;
        return character_bytes(byte) > back ? room - back : room;
    }
    return room;
}

void write_label(char *label, const char *name, size_t length)
{
    if (!name || length == 0) {
        memcpy(label, default_label, sizeof default_label);
        return;
    }
    write_text(label, device_label_size, name, length);
}

void write_text(char *field, size_t size, const char *text, size_t length)
{
    const size_t kept = text ? label_length(text, length, size - 1) : 0;
    if (kept)
        memcpy(field, text, kept);
    field[kept] = 0;
}

KestrapodDeviceInfo &device_record(int32_t index) { return device_table.records[index]; }

void report_dropped_input(int32_t index, int32_t amount) { push_notice(EventsDropped, index, amount); }

int32_t start_backend(int (*set_up)(), void (*stop)())
{
    clear_device_list();
    if (!set_up()) {
        clear_device_list();
        return 0;
    }
    if (device_table.count == 0)
        stop();
    return device_table.count;
}

void begin_device_list(const RingLock *lock)
{
    device_table.count = 0;
    device_table.loss_count = 0;
    event_ring.lock = lock;
    reset_ring();
}

void clear_device_list() { device_table.count = 0; }

int32_t add_device(DeviceHandle handle, const char *name, size_t length)
{
    if (device_table.count >= max_devices)
        return -1;
    const int32_t index = device_table.count;
    DeviceSlot &slot = device_table.slots[index];
    memset(&slot, 0, sizeof slot);
    memset(&device_table.records[index], 0, sizeof device_table.records[index]);
    write_label(slot.label, name, length);
    slot.handle = handle;
    ++device_table.count;
    return index;
}

// Only as far as a label needs: one byte beyond its room tells a cut.
int32_t add_device(DeviceHandle handle, const char *name)
{
    return add_device(handle, name, name ? strnlen(name, device_label_size) : 0);
}

int report_loss(int32_t index)
{
    DeviceSlot &slot = device_table.slots[index];
    if (slot.lost_at)
        return 0;
    slot.handle = nullptr;
    slot.lost_at = ++device_table.loss_count;
    push_notice(DeviceLost, index);
    return 1;
}

void report_arrival(int32_t index, DeviceHandle handle)
{
    DeviceSlot &slot = device_table.slots[index];
    slot.handle = handle;
    slot.lost_at = 0;
    push_notice(DeviceAdded, index);
}

}
