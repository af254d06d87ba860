// Binding and discovery against the system itself, through the real module
// loader: under Wine, one mouse described as "Wine HID device" and one
// keyboard; and the device record of that mouse, read through hid.dll.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/device_table.h"
#include "kestrapod.h"
#include "rawinput/discovery.h"
#include "rawinput/entry_points.h"

using namespace kestrapod;
using namespace kestrapod::rawinput;

namespace {

constexpr UINT most_listed = 64;

struct Listing {
    RAWINPUTDEVICELIST entries[most_listed];
    UINT count;
};

// The system's own device list, asked directly.
Listing list_devices()
{
    Listing listing = {};
    UINT count = 0;
    GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST));
    if (count > most_listed)
        count = most_listed;
    const UINT written = GetRawInputDeviceList(listing.entries, &count, sizeof(RAWINPUTDEVICELIST));
    listing.count = written == static_cast<UINT>(-1) ? 0 : written;
    return listing;
}

void print_device(const RAWINPUTDEVICELIST &entry)
{
    char name[1024] = {};
    UINT size = 0;
    GetRawInputDeviceInfoA(entry.hDevice, RIDI_DEVICENAME, nullptr, &size);
    UINT room = sizeof name - 1;
    GetRawInputDeviceInfoA(entry.hDevice, RIDI_DEVICENAME, name, &room);
    printf("device type %lu handle %p name length %u: %s\n", static_cast<unsigned long>(entry.dwType),
           entry.hDevice, size, name);
}

}

TEST(RealSystem, BindsAllEntryPointsOnceFromTheirModules)
{
    ASSERT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(entry_points_bound, 1);

    // Each entry is the export of its own name in its own module.
#define EXPECT_EXPORT_OF(module, name)                                                       \
    EXPECT_EQ(reinterpret_cast<void *>(entry_points.name),                                   \
              reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA(module), #name))) \
        << #name;                                                                            \
    EXPECT_NE(reinterpret_cast<void *>(entry_points.name), nullptr) << #name;
#define EXPECT_USER32(name) EXPECT_EXPORT_OF("user32.dll", name)
#define EXPECT_ADVAPI32(name) EXPECT_EXPORT_OF("advapi32.dll", name)
#define EXPECT_KERNEL32(name) EXPECT_EXPORT_OF("kernel32.dll", name)
    RAWINPUT_USER32_ENTRY_POINTS(EXPECT_USER32)
    RAWINPUT_ADVAPI32_ENTRY_POINTS(EXPECT_ADVAPI32)
    RAWINPUT_KERNEL32_ENTRY_POINTS(EXPECT_KERNEL32)
#undef EXPECT_USER32
#undef EXPECT_ADVAPI32
#undef EXPECT_KERNEL32
#undef EXPECT_EXPORT_OF

    // A second binding returns at once and leaves the table as it was.
    EntryPoints first;
    memcpy(&first, &entry_points, sizeof first);
    memset(&entry_points, 0, sizeof entry_points);
    EXPECT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(entry_points.GetRawInputDeviceInfoA, nullptr);
    memcpy(&entry_points, &first, sizeof first);
    EXPECT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(memcmp(&first, &entry_points, sizeof first), 0);
}

TEST(RealSystem, FindsTheOneMouseAndNamesItFromTheRegistry)
{
    ASSERT_EQ(bind_entry_points(), 1);
    const Listing listing = list_devices();
    HANDLE mouse = nullptr;
    HANDLE keyboard = nullptr;
    int mice = 0;
    for (UINT i = 0; i < listing.count; ++i) {
        print_device(listing.entries[i]);
        if (listing.entries[i].dwType == RIM_TYPEMOUSE) {
            mouse = listing.entries[i].hDevice;
            ++mice;
        } else if (listing.entries[i].dwType == RIM_TYPEKEYBOARD) {
            keyboard = listing.entries[i].hDevice;
        }
    }
    ASSERT_EQ(mice, 1) << "the system lists " << listing.count << " devices";
    ASSERT_NE(keyboard, nullptr);

    device_table.count = 0;
    ASSERT_EQ(enumerate_devices(), 1);
    ASSERT_EQ(device_table.count, 1);
    EXPECT_EQ(device_table.slots[0].handle, mouse);
    EXPECT_EQ(find_device(keyboard), -1);
    printf("label: %s\n", device_table.slots[0].label);
    // Read from the key whose path ends in a backslash.
    EXPECT_STREQ(device_table.slots[0].label, "Wine HID device");
}

namespace {

// The hexadecimal number after `key` in a device path ("VID_845E"), or -1.
long id_in_path(const char *path, const char *key)
{
    const char *at = strstr(path, key);
    if (!at)
        return -1;
    char *end = nullptr;
    const long id = strtol(at + strlen(key), &end, 16);
    return end == at + strlen(key) + 4 ? id : -1;
}

template <size_t size> bool terminated(const char (&field)[size]) { return memchr(field, 0, size) != nullptr; }

}

// Wine's one mouse is a HID device of its own bus: its ids, its product
// string and a serial number through hid.dll, and its path, the name the
// system gives, as the place it is attached.
TEST(RealSystem, GivesTheRecordOfWinesMouseFromItsHidStrings)
{
    ASSERT_EQ(bind_entry_points(), 1);
    const Listing listing = list_devices();
    char name[1024] = {};
    for (UINT i = 0; i < listing.count; ++i)
        if (listing.entries[i].dwType == RIM_TYPEMOUSE) {
            UINT room = sizeof name - 1;
            GetRawInputDeviceInfoA(listing.entries[i].hDevice, RIDI_DEVICENAME, name, &room);
        }
    ASSERT_NE(name[0], 0) << "the system names its mouse";

    ASSERT_EQ(KestrapodStart(), 1);
    KestrapodDeviceInfo info;
    memset(&info, 0x5A, sizeof info);
    info.size = sizeof info;
    ASSERT_EQ(KestrapodGetDeviceInfo(0, &info), 1);
    EXPECT_EQ(info.size, sizeof info);
    ASSERT_TRUE(terminated(info.product));
    ASSERT_TRUE(terminated(info.serial));
    ASSERT_TRUE(terminated(info.location));
    printf("vendor %04x product %04x [%s] serial [%s] at [%s]\n", info.vendor_id, info.product_id, info.product,
           info.serial, info.location);

    EXPECT_STREQ(info.location, name);
    EXPECT_EQ(strncmp(info.location, "\\\\?\\HID#", 8), 0) << info.location;
    // The ids the device tells are those its path is made of.
    EXPECT_EQ(info.vendor_id, id_in_path(name, "VID_"));
    EXPECT_EQ(info.product_id, id_in_path(name, "PID_"));
    EXPECT_EQ(info.vendor_id, 0x845E);
    EXPECT_EQ(info.product_id, 0x0001);
    EXPECT_STREQ(info.product, "Wine HID mouse");
    EXPECT_STREQ(info.serial, "0000");

    // Beyond the one mouse, and after the stop, the caller's record stays
    // as it was.
    KestrapodDeviceInfo before;
    memset(&before, 0x5A, sizeof before);
    before.size = sizeof before;
    for (const uint32_t index : {1u, 0xFFFFFFFFu}) {
        KestrapodDeviceInfo untouched = before;
        EXPECT_EQ(KestrapodGetDeviceInfo(index, &untouched), 0) << index;
        EXPECT_EQ(memcmp(&untouched, &before, sizeof before), 0) << index;
    }
    KestrapodStop();
    KestrapodDeviceInfo untouched = before;
    EXPECT_EQ(KestrapodGetDeviceInfo(0, &untouched), 0);
    EXPECT_EQ(memcmp(&untouched, &before, sizeof before), 0);
}
