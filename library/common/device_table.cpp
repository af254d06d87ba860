/*
 * Holds the one device table and answers look-ups by index from it. The count alone bounds them,
 * so a lost mouse still has its label and record.
 */
#include "device_table.h"

#include <stddef.h>
#include <string.h>

namespace kestrapod {

DeviceTable device_table;

const char *device_label(uint32_t index)
{
    if (index >= static_cast<uint32_t>(device_table.count))
        return nullptr;
    // The pointer leads into the table itself, so its text changes when a later start refills the
    // slot.
    return device_table.slots[index].label;
}

int32_t device_info(uint32_t index, KestrapodDeviceInfo &info)
{
    if (index >= static_cast<uint32_t>(device_table.count))
        return 0;
    // Each field after the size is copied only whole, so that a record of
    // an older, shorter layout gets what it has room for.
    struct Field {
        size_t offset, size;
    };
    static constexpr Field fields[] = {
        {offsetof(KestrapodDeviceInfo, vendor_id), sizeof(KestrapodDeviceInfo::vendor_id)},
        {offsetof(KestrapodDeviceInfo, product_id), sizeof(KestrapodDeviceInfo::product_id)},
        {offsetof(KestrapodDeviceInfo, product), sizeof(KestrapodDeviceInfo::product)},
        {offsetof(KestrapodDeviceInfo, serial), sizeof(KestrapodDeviceInfo::serial)},
        {offsetof(KestrapodDeviceInfo, location), sizeof(KestrapodDeviceInfo::location)},
    };
    const char *known = reinterpret_cast<const char *>(&device_table.records[index]);
    for (const Field &field : fields)
        if (field.offset + field.size <= info.size)
            memcpy(reinterpret_cast<char *>(&info) + field.offset, known + field.offset, field.size);
    return 1;
}

}
