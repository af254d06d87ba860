#include "device_record.h"

#include <string.h>

#include "common/report.h"
#include "discovery.h"
#include "entry_points.h"

namespace kestrapod::rawinput {

namespace {

// The most a HID string query takes (4,093 bytes; some transports refuse
// more), so that any string the system holds is read: a smaller buffer
// gets nothing at all.
constexpr int hid_string_units = 2046;
// A field of n bytes holds n - 1 of UTF-8, which the first n units of a
// string fill whatever they are, so no more are converted. Each unit gives
// at most three bytes.
constexpr int largest_field = sizeof(KestrapodDeviceInfo::product);
constexpr int utf8_room = 3 * largest_field;

using HidStringQuery = decltype(entry_points.HidD_GetProductString);

// One of the device's strings into `field`, as UTF-8 cut to fit; empty when
// the device has none or a call fails. A surrogate pair split at the end of
// the units converted becomes a character that lies beyond the cut.
void read_hid_string(HidStringQuery query, HANDLE file, char *field, size_t size)
{
    WCHAR wide[hid_string_units];
    if (!query(file, wide, sizeof wide))
        return;
    const int most = static_cast<int>(size);
    int units = 0;
    while (units < most && wide[units])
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
    static_assert(size <= largest_field, "room to convert");
    read_hid_string(query, file, field, size);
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
    // No access rights: the HID queries need none, and a mouse that the
    // system holds open for its input can still be opened so. The file
    // functions take a name in the object manager's form too, "\??\...",
    // as older systems give it.
    const HANDLE file =
        entry_points.CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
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
