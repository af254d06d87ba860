#include "discovery.h"

#include <string.h>

#include "connection.h"
#include "devices.h"
#include "entry_points.h"

namespace x11 {

DeviceAxes device_axes[kestrapod::max_devices];

namespace {

using kestrapod::device_table;

// Every master has an XTEST slave for synthesised input; the server marks
// them with this property.
constexpr char xtest_property_name[] = "XTEST Device";

// 1 when the device has the property, or when it cannot be asked: a device
// whose query fails is going away, and taking it would give a mouse that
// never moves.
int has_property_or_is_gone(int deviceid, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char *data = nullptr;
    // The device may go between the listing and this query; its error must
    // not end the process.
    trap_errors();
    const Status status = entry_points.XIGetProperty(display, deviceid, property, 0, 0, False, AnyPropertyType,
                                                     &type, &format, &items, &bytes_after, &data);
    const int failed = release_error_trap();
    if (data)
        entry_points.XFree(data);
    return failed || status != Success || type != None;
}

int has_buttons(const XIDeviceInfo &info)
{
    for (int i = 0; i < info.num_classes; ++i)
        if (info.classes[i]->type == XIButtonClass)
            return 1;
    return 0;
}

void read_axes(const XIDeviceInfo &info, DeviceAxes &axes)
{
    memset(&axes, 0, sizeof axes);
    axes.scroll_valuator = -1;
    for (int i = 0; i < info.num_classes; ++i) {
        const XIAnyClassInfo *any = info.classes[i];
        if (any->type == XIValuatorClass) {
            const auto *valuator = reinterpret_cast<const XIValuatorClassInfo *>(any);
            if (valuator->number == 0 && valuator->mode == XIModeAbsolute)
                axes.absolute = 1;
            if (valuator->number == 0 || valuator->number == 1)
                axes.position[valuator->number] = valuator->value;
        } else if (any->type == XIScrollClass) {
            const auto *scroll = reinterpret_cast<const XIScrollClassInfo *>(any);
            if (scroll->scroll_type == XIScrollTypeVertical && scroll->increment != 0) {
                axes.scroll_valuator = scroll->number;
                axes.scroll_increment = scroll->increment;
            }
        }
    }
}

void add_device(const XIDeviceInfo &info)
{
    kestrapod::DeviceSlot &slot = device_table.slots[device_table.count];
    memset(&slot, 0, sizeof slot);
    const char *name = info.name ? info.name : default_label;
    strncpy(slot.label, name, kestrapod::device_label_size - 1);
    slot.handle = device_handle(info.deviceid);
    read_axes(info, device_axes[device_table.count]);
    ++device_table.count;
}

}

int accept_device(const XIDeviceInfo &info, Atom xtest_property)
{
    if (info.use != XISlavePointer && info.use != XIFloatingSlave)
        return 0;
    if (!info.enabled || !has_buttons(info))
        return 0;
    return xtest_property == None || !has_property_or_is_gone(info.deviceid, xtest_property);
}

void enumerate_devices()
{
    device_table.count = 0;
    // Only looked up: when no device has the property, the atom does not exist.
    const Atom xtest_property = entry_points.XInternAtom(display, xtest_property_name, True);
    int listed = 0;
    XIDeviceInfo *devices = entry_points.XIQueryDevice(display, XIAllDevices, &listed);
    if (!devices)
        return;
    for (int i = 0; i < listed && device_table.count < kestrapod::max_devices; ++i)
        if (accept_device(devices[i], xtest_property))
            add_device(devices[i]);
    entry_points.XIFreeDeviceInfo(devices);
}

}
