#include "device_record.h"

#include <string.h>

#include "common/report.h"
#include "discovery.h"
#include "entry_points.h"

namespace kestrapod::rawinput {

namespace {

// Room for any string a USB device can hold (126 characters), and for
// enough of a longer one to fill the longest field.
constexpr int hid_string_units = 256;
// Each UTF-16 unit gives at most three bytes of UTF-8.
constexpr int utf8_room = 3 * hid_string_units;

// Older systems name devices in the object manager's form, "\??\...", which
// the file functions take only in their own, "\\?\...".
constexpr size_t name_form_length = 4;

using HidStringQuery = decltype(entry_points.HidD_GetProductString);

// One of the device's strings into `field`, as UTF-8 cut to fit; empty when
// the device has none or a call fails. A string that fills the buffer is
// taken as far as it goes, terminated or not.
void read_hid_string(HidStringQuery query, HANDLE file, char *field, size_t size)
{
    WCHAR wide[hid_string_units];
    if (!query(file, wide, sizeof wide))
        return;
    int units = 0;
    while (units < hid_string_units && wide[units])
        ++units;
    if (units == 0)
        return;
    char utf8[utf8_room];
    const int bytes = entry_points.WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, utf8_room, nullptr, nullptr);
    if (bytes > 0)
        write_text(field, size, utf8, static_cast<size_t>(bytes));
}

template <size_t size> void read_hid_string(HidStringQuery query, HANDLE file, char (&field)[size])
{
    read_hid_string(query, file, field, size);
}

HANDLE open_device(const char *path, size_t length)
{
    char win32_form[max_device_name];
    if (length >= name_form_length && memcmp(path, "\\??\\", name_form_length) == 0) {
        memcpy(win32_form, path, length + 1);
        win32_form[1] = '\\';
        path = win32_form;
    }
    // No access rights: the HID queries need none, and a mouse that the
    // system holds open for its input can still be opened so.
    return entry_points.CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

}

void fill_device_record(int32_t index, const char *path)
{
    KestrapodDeviceInfo &record = device_record(index);
    memset(&record, 0, sizeof record);
    const size_t length = strnlen(path, max_device_name);
    write_text(record.location, path, length);
    if (!hid_entry_points_bound || length == 0 || length == max_device_name)
        return;
    const HANDLE file = open_device(path, length);
    if (file == INVALID_HANDLE_VALUE)
        return;
    HIDD_ATTRIBUTES attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.Size = sizeof attributes;
    if (entry_points.HidD_GetAttributes(file, &attributes)) {
        record.vendor_id = attributes.VendorID;
        record.product_id = attributes.ProductID;
    }
    read_hid_string(entry_points.HidD_GetProductString, file, record.product);
    read_hid_string(entry_points.HidD_GetSerialNumberString, file, record.serial);
    entry_points.CloseHandle(file);
}

}
