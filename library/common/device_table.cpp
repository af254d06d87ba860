#include "device_table.h"

namespace kestrapod {

DeviceTable device_table;

const char *device_label(uint32_t index)
{
    if (index >= static_cast<uint32_t>(device_table.count))
        return nullptr;
    return device_table.slots[index].label;
}

}
