#include "report.h"

#include <string.h>

namespace kestrapod {

namespace {

// A notice about a device itself; it carries only its kind and index.
void push_notice(int32_t kind, int32_t index)
{
    hold_ring();
    push_event(kind, index, 0, 0);
    release_ring();
}

}

const char *label_for(const char *name) { return name && name[0] ? name : default_label; }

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

int32_t add_device(DeviceHandle handle, const char *label)
{
    if (device_table.count >= max_devices)
        return -1;
    const int32_t index = device_table.count;
    DeviceSlot &slot = device_table.slots[index];
    memset(&slot, 0, sizeof slot);
    const char *text = label_for(label);
    memcpy(slot.label, text, strnlen(text, device_label_size - 1));
    slot.handle = handle;
    ++device_table.count;
    return index;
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
