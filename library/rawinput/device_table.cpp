#include "device_table.h"

namespace rawinput {

DeviceIdentity device_identities[max_devices];
uint32_t loss_count;

void note_device_lost(int32_t index)
{
    clear_device_handle(index);
    device_identities[index].lost_at = ++loss_count;
}

}
