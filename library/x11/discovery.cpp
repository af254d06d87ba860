#include "discovery.h"

#include <string.h>

#include "common/report.h"
#include "connection.h"
#include "entry_points.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {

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
    const Status status = entry_points.XIGetProperty(state.display, deviceid, property, 0, 0, False, AnyPropertyType,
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

// 1 for an enabled slave or floating pointer with buttons that is not one
// of the server's XTEST devices and is still there. `xtest_property` is the
// atom of the property that marks those, or None when no device has it.
int accept_device(const XIDeviceInfo &info, Atom xtest_property)
{
    if (info.use != XISlavePointer && info.use != XIFloatingSlave)
        return 0;
    if (!info.enabled || !has_buttons(info))
        return 0;
    return xtest_property == None || !has_property_or_is_gone(info.deviceid, xtest_property);
}

// What the back end keeps beside the device's slot.
void keep_device(int32_t index, const XIDeviceInfo &info)
{
    read_axes(info, state.axes[index]);
    state.ids[index] = info.deviceid;
}

// Appends the device, labelled with its name; -1 when the table is full.
int32_t append_device(const XIDeviceInfo &info)
{
    const int32_t index = add_device(device_handle(info.deviceid), info.name);
    if (index >= 0)
        keep_device(index, info);
    return index;
}

// The name a label was made from, as the label holds it.
bool same_name(const char *label, const char *name)
{
    return strncmp(label, label_for(name), device_label_size - 1) == 0;
}

// The lost mouse a device that comes is: the one of the same id, else the
// earliest lost of the same name; -1 when it is none of them.
int32_t returning_slot(const XIDeviceInfo &info)
{
    const int32_t index = earliest_lost([&](int32_t i) { return state.ids[i] == info.deviceid; });
    if (index >= 0)
        return index;
    return earliest_lost([&](int32_t i) { return same_name(device_table.slots[i].label, info.name); });
}

}

void enumerate_devices()
{
    // Only looked up: when no device has the property, the atom does not exist.
    const Atom xtest_property = entry_points.XInternAtom(state.display, xtest_property_name, True);
    int listed = 0;
    XIDeviceInfo *devices = entry_points.XIQueryDevice(state.display, XIAllDevices, &listed);
    if (!devices)
        return;
    for (int i = 0; i < listed && device_table.count < max_devices; ++i)
        if (accept_device(devices[i], xtest_property))
            append_device(devices[i]);
    entry_points.XIFreeDeviceInfo(devices);
}

void device_arrived(int deviceid)
{
    if (find_device_id(deviceid) >= 0)
        return;
    const Atom xtest_property = entry_points.XInternAtom(state.display, xtest_property_name, True);
    int listed = 0;
    // The device may have gone again already; its error must not end the process.
    trap_errors();
    XIDeviceInfo *devices = entry_points.XIQueryDevice(state.display, deviceid, &listed);
    const int failed = release_error_trap();
    if (!devices)
        return;
    if (!failed && listed == 1 && accept_device(devices[0], xtest_property)) {
        int32_t index = returning_slot(devices[0]);
        if (index >= 0)
            keep_device(index, devices[0]);
        else
            index = append_device(devices[0]);
        if (index >= 0)
            report_arrival(index, device_handle(devices[0].deviceid));
    }
    entry_points.XIFreeDeviceInfo(devices);
}

}
