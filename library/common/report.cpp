#include "report.h"

#include <string.h>

#include "event_ring.h"
#include "label.h"

namespace kestrapod {

void begin_device_list()
{
    device_table.count = 0;
    loss_count = 0;
    reset_ring();
}

int32_t add_device(DeviceHandle handle, const char *name, size_t length)
{
    if (device_table.count >= max_devices)
        return -1;
    const int32_t index = device_table.count++;
    DeviceSlot &slot = device_table.slots[index];
    memset(&slot, 0, sizeof slot);
    write_label(slot.label, name, length);
    slot.handle = handle;
    return index;
}

void report_loss(int32_t index)
{
    if (!device_table.slots[index].handle)
        return;
    mark_device_lost(index);
    push_event(DeviceLost, index, 0, 0);
}

void report_arrival(int32_t index, DeviceHandle handle)
{
    device_table.slots[index].handle = handle;
    device_table.slots[index].lost_at = 0;
    push_event(DeviceAdded, index, 0, 0);
}

}
