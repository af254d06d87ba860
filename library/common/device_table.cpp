#include "device_table.h"

namespace kestrapod {

DeviceTable device_table;
uint32_t loss_count;

const char *device_label(uint32_t index)
{
    if (index >= static_cast<uint32_t>(device_table.count))
        return nullptr;
    return device_table.slots[index].label;
}

void clear_device_handle(int32_t index) { device_table.slots[index].handle = nullptr; }

void mark_device_lost(int32_t index)
{
    clear_device_handle(index);
    device_table.slots[index].lost_at = ++loss_count;
}

}
