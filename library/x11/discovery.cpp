#include "discovery.h"

#include <string.h>

#include "common/event_ring.h"
#include "connection.h"
#include "devices.h"
#include "entry_points.h"

namespace x11 {

DeviceAxes device_axes[kestrapod::max_devices];
int device_ids[kestrapod::max_devices];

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

// The device takes slot `index`: a new slot gets its name as label, a
// returning mouse keeps the label it had.
void take_slot(int32_t index, const XIDeviceInfo &info)
{
    kestrapod::DeviceSlot &slot = device_table.slots[index];
    if (index == device_table.count) {
        memset(&slot, 0, sizeof slot);
        const char *name = info.name ? info.name : default_label;
        strncpy(slot.label, name, kestrapod::device_label_size - 1);
        ++device_table.count;
    }
    slot.handle = device_handle(info.deviceid);
    read_axes(info, device_axes[index]);
    slot.lost_at = 0;
    device_ids[index] = info.deviceid;
}

// The name a label was made from, as the label holds it.
bool same_name(const char *label, const char *name)
{
    return strncmp(label, name ? name : default_label, kestrapod::device_label_size - 1) == 0;
}

// The slot a mouse that comes takes: the lost one of the same id, else the
// earliest lost of the same name, else a new one; -1 when the table is full.
int32_t slot_for(const XIDeviceInfo &info)
{
    int32_t index = kestrapod::earliest_lost([&](int32_t i) { return device_ids[i] == info.deviceid; });
    if (index < 0)
        index = kestrapod::earliest_lost([&](int32_t i) { return same_name(device_table.slots[i].label, info.name); });
    if (index >= 0)
        return index;
    return device_table.count < kestrapod::max_devices ? device_table.count : -1;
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
    kestrapod::loss_count = 0;
    for (int i = 0; i < listed && device_table.count < kestrapod::max_devices; ++i)
        if (accept_device(devices[i], xtest_property))
            take_slot(device_table.count, devices[i]);
    entry_points.XIFreeDeviceInfo(devices);
}

void device_arrived(int deviceid)
{
    if (find_device(deviceid) >= 0)
        return;
    const Atom xtest_property = entry_points.XInternAtom(display, xtest_property_name, True);
    int listed = 0;
    // The device may have gone again already; its error must not end the process.
    trap_errors();
    XIDeviceInfo *devices = entry_points.XIQueryDevice(display, deviceid, &listed);
    const int failed = release_error_trap();
    if (!devices)
        return;
    if (!failed && listed == 1 && accept_device(devices[0], xtest_property)) {
        const int32_t index = slot_for(devices[0]);
        if (index >= 0) {
            take_slot(index, devices[0]);
            kestrapod::push_event(DeviceAdded, index, 0, 0);
        }
    }
    entry_points.XIFreeDeviceInfo(devices);
}

}
