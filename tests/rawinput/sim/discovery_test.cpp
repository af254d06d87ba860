// Finding the mice in the system's device list and naming them from the
// device registry, against the simulated system: the filter, the key path
// made from a device's name, the description read into a label, and the
// bounds of the stack buffers.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/device_table.h"
#include "common/report.h"
#include "rawinput/discovery.h"
#include "rawinput/entry_points.h"
#include "sim.h"

using namespace kestrapod;
using namespace kestrapod::rawinput;
using sim::Call;

namespace {

constexpr char enum_key[] = "System\\CurrentControlSet\\Enum\\";
constexpr char wine_style_name[] = "\\\\?\\HID#VID_845E&PID_0001#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
constexpr char wine_style_key[] = "System\\CurrentControlSet\\Enum\\HID\\VID_845E&PID_0001\\0&0000&0&0\\";

// A mouse of its own number, its key and its description "Mouse <n>".
HANDLE add_named_mouse(int n)
{
    char label[32];
    snprintf(label, sizeof label, "Mouse %d", n);
    return sim::add_hid_mouse(n, label);
}

std::string label_of(int index) { return device_table.slots[index].label; }

std::vector<HANDLE> table_handles()
{
    std::vector<HANDLE> handles;
    for (int32_t i = 0; i < device_table.count; ++i)
        handles.push_back(device_table.slots[i].handle);
    return handles;
}

// Runs discovery as start does: from a count of 0.
int discover()
{
    device_table.count = 0;
    return enumerate_devices();
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        ASSERT_EQ(bind_entry_points(), 1);
        device_table.count = 0;
    }
    void TearDown() override { EXPECT_EQ(sim::open_keys(), 0); }
};

}

// ---- the device list and the filter

TEST_F(Discovery, EmptySystemListsNothing)
{
    EXPECT_EQ(discover(), 0);
    EXPECT_EQ(device_table.count, 0);
    EXPECT_EQ(sim::list_queries(), 1);
    EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), 0);
}

TEST_F(Discovery, KeyboardsAndHidDevicesAreSkippedWithoutAskingTheirNames)
{
    sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_0001&PID_0001#0#{kbd}");
    sim::add_device(RIM_TYPEHID, "\\??\\Root#RDP_MOU#0000#");
    sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_0001&PID_0002#0#{kbd}");
    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(device_table.count, 0);
    EXPECT_EQ(sim::list_queries(), 2);
    EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), 0);
    EXPECT_EQ(sim::opened_key_count(), 0);
}

TEST_F(Discovery, MiceTakeIndexesInListOrderPastSkippedDevices)
{
    sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_0001&PID_0001#0#{kbd}");
    const HANDLE first = add_named_mouse(1);
    sim::add_mouse("\\??\\Root#RDP_MOU#0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}");
    const HANDLE second = add_named_mouse(2);

    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(table_handles(), (std::vector<HANDLE>{first, second}));
    EXPECT_EQ(label_of(0), "Mouse 1");
    EXPECT_EQ(label_of(1), "Mouse 2");
    // Four name queries for each accepted mouse, two for the skipped one.
    EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), 4 + 2 + 4);
}

TEST_F(Discovery, RemoteDesktopMouseIsSkippedOnlyByItsExactPrefix)
{
    struct Case {
        const char *name;
        UINT reported; // the name's length as the system gives it; 0: its true length
        bool accepted;
    };
    const Case cases[] = {
        {"\\??\\Root#RDP_MOU#0000#", 0, false},
        {"\\\\?\\Root#RDP_MOU#0000#", 0, false},
        {"\\??\\Root#RDP_MOU#0000#{4d36e96f-e325-11ce-bfc1-08002be10318}", 0, false},
        {"\\\\?\\Root#RDP_MOU#0000#0001#{378de44c-56ef-11d1-bc8c-00a0c91405dd}", 0, false},
        // The prefix alone, handed over without its terminator.
        {"\\??\\Root#RDP_MOU#0000#", 22, false},
        {"\\??\\root#RDP_MOU#0000#", 0, true},
        {"\\??\\Root#RDP_mou#0000#", 0, true},
        {"\\\\?\\ROOT#RDP_MOU#0000#", 0, true},
        {"\\??\\Root#RDP_MOU#0001#", 0, true},
        {"\\??\\Root#RDP_KBD#0000#", 0, true},
        {"\\?\?/Root#RDP_MOU#0000#", 0, true},
        {"//?/Root#RDP_MOU#0000#", 0, true},
        {"\\?\\?Root#RDP_MOU#0000#", 0, true},
        {"\\\\\\\\Root#RDP_MOU#0000#", 0, true},
        {"??\\\\Root#RDP_MOU#0000#", 0, true},
        {"XXXXRoot#RDP_MOU#0000#", 0, true},
        {"Root#RDP_MOU#0000#", 0, true},
        // Shorter than the prefix: accepted without comparison.
        {"\\??\\Root#RDP_MOU#0000", 0, true},
        {"\\??\\Root#RDP_MOU#0000#", 21, true},
        {"\\\\?\\Root#RDP_MOU#0000#", 21, true},
    };
    for (const Case &c : cases) {
        sim::reset();
        const HANDLE mouse = sim::add_mouse(c.name);
        if (c.reported)
            sim::set_name_length(mouse, c.reported);
        EXPECT_EQ(accept_device(RAWINPUTDEVICELIST{mouse, RIM_TYPEMOUSE}), c.accepted ? 1 : 0) << c.name;

        sim::reset();
        const HANDLE listed = sim::add_mouse(c.name);
        if (c.reported)
            sim::set_name_length(listed, c.reported);
        EXPECT_EQ(discover(), 1);
        EXPECT_EQ(device_table.count, c.accepted ? 1 : 0) << c.name;
        EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), c.accepted ? 4 : 2) << c.name;
        if (c.accepted) {
            EXPECT_EQ(device_table.slots[0].handle, listed) << c.name;
            EXPECT_EQ(label_of(0), default_label) << c.name;
        }
    }
}

// ---- the label

TEST_F(Discovery, LabelBufferMustHoldTheDefaultLabel)
{
    const HANDLE mouse = sim::add_mouse(wine_style_name);
    sim::set_text(wine_style_key, "DeviceDesc", "A");
    const RAWINPUTDEVICELIST entry{mouse, RIM_TYPEMOUSE};

    char buffer[64];
    memset(buffer, 'Q', sizeof buffer);
    lookup_device_label(buffer, 26, entry);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'Q'); // only the first byte is written
    EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), 0);
    EXPECT_EQ(sim::opened_key_count(), 0);

    memset(buffer, 'Q', sizeof buffer);
    sim::reset();
    const HANDLE bare = sim::add_mouse(wine_style_name);
    lookup_device_label(buffer, 27, RAWINPUTDEVICELIST{bare, RIM_TYPEMOUSE});
    EXPECT_STREQ(buffer, default_label);
    EXPECT_EQ(buffer[27], 'Q'); // the default label fits 27 bytes with one to spare
    EXPECT_EQ(sim::opened_key_count(), 1);
}

TEST_F(Discovery, KeyPathIsTheNameBetweenItsFormAndItsFirstBrace)
{
    struct Case {
        const char *name;
        const char *key;
    };
    const Case cases[] = {
        {"\\??\\HID#VID_1A2B&PID_3C4D#7&2f5e1a09&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}",
         "System\\CurrentControlSet\\Enum\\HID\\VID_1A2B&PID_3C4D\\7&2f5e1a09&0&0000\\"},
        {"\\??\\Bus#Dev_01#5&abc&0", "System\\CurrentControlSet\\Enum\\Bus\\Dev_01\\5&abc&0"},
        {"\\??\\{x}", "System\\CurrentControlSet\\Enum\\"},
        {wine_style_name, wine_style_key},
        // The first four characters are skipped whatever they are; nothing
        // after the first brace is converted.
        {"ab#cHID#A{B#C}", "System\\CurrentControlSet\\Enum\\HID\\A"},
        {"\\??\\##", "System\\CurrentControlSet\\Enum\\\\\\"},
    };
    for (const Case &c : cases) {
        sim::reset();
        const HANDLE mouse = sim::add_mouse(c.name);
        sim::set_text(c.key, "DeviceDesc", "Found");
        EXPECT_EQ(discover(), 1);
        ASSERT_EQ(sim::opened_key_count(), 1) << c.name;
        EXPECT_STREQ(sim::opened_key(0), c.key) << c.name;
        EXPECT_EQ(device_table.slots[0].handle, mouse);
        EXPECT_EQ(label_of(0), "Found") << c.name;
    }
}

TEST_F(Discovery, DescriptionIsReadIntoTheClearedSlot)
{
    // Each slot is cleared before its label is written, so the bytes after a
    // value without terminator are the default label's and then zeros.
    struct Case {
        const char *what;
        std::string data;
        std::string label; // all 256 bytes of the slot's label
    };
    const std::string default_bytes(default_label, sizeof default_label);
    const std::string full(256, 'a');
    const std::string long_unended(40, 'b');
    const Case cases[] = {
        {"text with its terminator", std::string("Wheel mouse", 12), std::string("Wheel mouse", 12) + default_bytes.substr(12)},
        {"all 256 bytes, no terminator", full, full.substr(0, 255)},
        {"255 characters and the terminator", std::string(255, 'c') + '\0', std::string(255, 'c')},
        {"shorter than the default label, no terminator", "Mouse", "Mouse" + default_bytes.substr(5)},
        {"longer than the default label, no terminator", long_unended, long_unended},
        {"no data at all", "", default_bytes},
        {"bytes above 127 kept as they are", "Souris \xe9tendue", "Souris \xe9tendue" + default_bytes.substr(14)},
        // A cut never ends inside a UTF-8 character: the one across it goes
        // whole, and the bytes after the terminator stay as read.
        {"a character across the 256th byte, no terminator", std::string(254, 'd') + "\xc3\xa9",
         std::string(254, 'd') + std::string(1, '\0') + "\xa9"},
        {"an empty text gives the default label", std::string(1, '\0'), default_bytes},
    };
    for (const Case &c : cases) {
        sim::reset();
        sim::add_mouse(wine_style_name);
        sim::set_value(wine_style_key, "DeviceDesc", c.data.data(), static_cast<DWORD>(c.data.size()));
        memset(device_table.slots[0].label, 'Z', sizeof device_table.slots[0].label);
        EXPECT_EQ(discover(), 1);
        ASSERT_EQ(device_table.count, 1);
        std::string expected = c.label;
        expected.resize(device_label_size, '\0');
        EXPECT_EQ(std::string(device_table.slots[0].label, device_label_size), expected) << c.what;
        EXPECT_EQ(sim::calls(Call::RegCloseKey), 1) << c.what;
    }
}

// Current systems store an indirect string, "@<file>,%<key>%;<text>"; the
// label is its text after the last ';'. Anything else stays as it is read,
// byte for byte.
TEST_F(Discovery, IndirectDescriptionGivesItsText)
{
    struct Case {
        const char *what;
        std::string data;
        std::string label;
    };
    constexpr char as_read[] = ""; // the label is the value as the plain read leaves it
    const std::string z(1, '\0');
    const Case cases[] = {
        {"indirect", "@msmouse.inf,%hid.mousedevice%;HID-compliant mouse" + z, "HID-compliant mouse"},
        {"a ';' inside the reference", "@oem12.inf,%a;b%;Gaming mouse" + z, "Gaming mouse"},
        {"no terminator", "@x;Mouse", "Mouse"},
        {"bytes above 127", "@x;Souris \xe9tendue" + z, "Souris \xe9tendue"},
        {"filling the label, no terminator", "@a;" + std::string(253, 'm'), std::string(252, 'm')},
        {"no text after the ';'", "@input.inf,%mouse%;" + z, default_label},
        {"no ';'", "@input.inf,%mouse%" + z, as_read},
        {"a ';' but no '@'", "Logitech; USB receiver" + z, as_read},
        {"'@' not first", " @x;Mouse" + z, as_read},
    };
    const std::string default_bytes(default_label, sizeof default_label);
    for (const Case &c : cases) {
        sim::reset();
        sim::add_mouse(wine_style_name);
        sim::set_value(wine_style_key, "DeviceDesc", c.data.data(), static_cast<DWORD>(c.data.size()));
        EXPECT_EQ(discover(), 1);
        ASSERT_EQ(device_table.count, 1);
        if (!c.label.empty()) {
            EXPECT_EQ(label_of(0), c.label) << c.what;
            continue;
        }
        // All 256 bytes: the value, then the rest of the default label and zeros.
        std::string expected = c.data + default_bytes.substr(c.data.size());
        expected.resize(device_label_size, '\0');
        EXPECT_EQ(std::string(device_table.slots[0].label, device_label_size), expected) << c.what;
    }
}

TEST_F(Discovery, UnreadableDescriptionGivesTheDefaultLabel)
{
    struct Case {
        const char *what;
        void (*arrange)();
        bool opened; // the key was opened, so it must be closed
    };
    const Case cases[] = {
        {"no key", [] {}, false},
        {"key of another device", [] { sim::set_text("System\\CurrentControlSet\\Enum\\HID\\VID_845E&PID_0002\\0&0000&0&0", "DeviceDesc", "Other"); }, false},
        {"access denied", [] { sim::deny_key(wine_style_key); }, false},
        {"open fails", [] { sim::set_text(wine_style_key, "DeviceDesc", "Mouse"); sim::fail(Call::RegOpenKeyExA); }, false},
        {"no value", [] { sim::add_key(wine_style_key); }, true},
        {"another value only", [] { sim::set_text(wine_style_key, "FriendlyName", "Mouse"); }, true},
        {"257 bytes", [] { const std::string big(257, 'x'); sim::set_value(wine_style_key, "DeviceDesc", big.data(), 257); }, true},
        {"read fails", [] { sim::set_text(wine_style_key, "DeviceDesc", "Mouse"); sim::fail(Call::RegQueryValueExA); }, true},
    };
    for (const Case &c : cases) {
        sim::reset();
        sim::add_mouse(wine_style_name);
        c.arrange();
        EXPECT_EQ(discover(), 1);
        ASSERT_EQ(device_table.count, 1);
        EXPECT_EQ(label_of(0), default_label) << c.what;
        EXPECT_EQ(sim::calls(Call::RegCloseKey), c.opened ? 1 : 0) << c.what;
        EXPECT_EQ(sim::open_keys(), 0) << c.what;
    }
}

TEST_F(Discovery, KeyIsClosedRightAfterTheRead)
{
    sim::add_mouse(wine_style_name);
    sim::set_text(wine_style_key, "DeviceDesc", "Mouse");
    EXPECT_EQ(discover(), 1);
    int read = -1;
    for (int i = 0; i < sim::call_log_length(); ++i)
        if (sim::call_log(i) == Call::RegQueryValueExA)
            read = i;
    ASSERT_GE(read, 0);
    ASSERT_LT(read + 1, sim::call_log_length());
    EXPECT_EQ(sim::call_log(read + 1), Call::RegCloseKey);
    EXPECT_EQ(sim::calls(Call::RegCloseKey), 1);
    EXPECT_EQ(sim::open_keys(), 0);
}

// ---- the bounds of the working buffers

namespace {

// Devices the list-query hooks act on.
HANDLE hook_device;

void unplug_hook_device() { sim::unplug(hook_device); }
void attach_a_mouse() { sim::add_mouse("\\\\?\\HID#VID_9999&PID_9999#0#{late}"); }

// Discovers twice from this one frame: the first pass leaves its list and
// names on the stack where the second pass's buffers lie, so that the second
// pass would pick up stale entries or names if it used more than the system
// wrote.
int discover_after_a_clean_pass(void (*between)())
{
    int result = 0;
    for (int pass = 0; pass < 2; ++pass) {
        sim::between_list_queries(pass == 1 ? between : nullptr);
        result = discover();
    }
    return result;
}

// A list of 300 devices, keyboards but for mice at positions 0, 100 and 255,
// which fit in the first 256 entries, and at 256 and 299, which do not.
// Returns the mice's handles in list order.
std::vector<HANDLE> list_300_devices()
{
    std::vector<HANDLE> mice;
    for (int i = 0; i < 300; ++i) {
        if (i == 0 || i == 100 || i == 255 || i == 256 || i == 299)
            mice.push_back(add_named_mouse(i));
        else
            sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#kbd#0#{kbd}");
    }
    return mice;
}

}

TEST_F(Discovery, ListLongerThanTheBufferIsNotOverrun)
{
    list_300_devices();
    // The system fails a list that is too small, as the real one does.
    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(device_table.count, 0);
    EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), 0);
}

TEST_F(Discovery, ListLongerThanTheBufferOffersWhatFits)
{
    const std::vector<HANDLE> mice = list_300_devices();
    sim::fill_list_partially();
    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(table_handles(), (std::vector<HANDLE>{mice[0], mice[1], mice[2]}));
    EXPECT_EQ(label_of(2), "Mouse 255");
}

TEST_F(Discovery, ListThatGrowsBetweenTheQueriesOffersNothing)
{
    add_named_mouse(1);
    add_named_mouse(2);
    EXPECT_EQ(discover_after_a_clean_pass(attach_a_mouse), 1);
    EXPECT_EQ(device_table.count, 0);
}

TEST_F(Discovery, ListThatGrowsIntoAPartialFillOffersTheFirstCount)
{
    const HANDLE first = add_named_mouse(1);
    const HANDLE second = add_named_mouse(2);
    sim::fill_list_partially();
    EXPECT_EQ(discover_after_a_clean_pass(attach_a_mouse), 1);
    EXPECT_EQ(table_handles(), (std::vector<HANDLE>{first, second}));
}

TEST_F(Discovery, ListThatShrinksBetweenTheQueriesOffersOnlyWhatWasWritten)
{
    const HANDLE first = add_named_mouse(1);
    hook_device = add_named_mouse(2);
    // A stale entry for the unplugged mouse would be accepted: its name
    // cannot be had any more, and a mouse without a name is reported.
    EXPECT_EQ(discover_after_a_clean_pass(unplug_hook_device), 1);
    EXPECT_EQ(table_handles(), (std::vector<HANDLE>{first}));
}

TEST_F(Discovery, NameLengthsAtAndBeyondTheBounds)
{
    const std::string remote = "\\??\\Root#RDP_MOU#0000#";
    const std::string remote_1023 = remote + std::string(1023 - remote.size(), 'r');
    const std::string long_1023 = "\\\\?\\HID#" + std::string(1023 - 12, 'h') + "#a{b";
    const std::string long_1024 = long_1023 + "c";
    struct Case {
        std::string name;
        int64_t reported; // the length as the system gives it; -1: its true one, the terminator included
        bool accepted;
        const char *key;  // the path opened, or null for none
        int name_queries;
    };
    const std::string long_key = enum_key + ("HID\\" + std::string(1023 - 12, 'h') + "\\a");
    const Case cases[] = {
        // Too short to name a key: no key is opened and the label is the default.
        {remote, 0, true, nullptr, 4},
        {remote, 1, true, nullptr, 4},
        {remote, 2, true, nullptr, 4},
        {remote, 3, true, nullptr, 4},
        {"\\?", -1, true, nullptr, 4},
        // Four characters name the Enum key itself.
        {"\\??\\", 4, true, enum_key, 4},
        // The converted part runs to the name's last byte and is ended in the spare one.
        {"\\??\\A", 5, true, "System\\CurrentControlSet\\Enum\\A", 4},
        // The largest name the buffers take, terminator included.
        {remote_1023, -1, false, nullptr, 2},
        {long_1023, -1, true, long_key.c_str(), 4},
        // Longer: the name cannot be had, not even to recognise the Remote Desktop mouse.
        {long_1024, -1, true, nullptr, 2},
        {remote + std::string(2000, 'r'), -1, true, nullptr, 2},
        {remote, 0xFFFFFFFFu, true, nullptr, 2},
    };
    for (const Case &c : cases) {
        sim::reset();
        const HANDLE mouse = sim::add_mouse(c.name.c_str());
        ASSERT_NE(mouse, nullptr);
        if (c.reported >= 0)
            sim::set_name_length(mouse, static_cast<UINT>(c.reported));
        const std::string what = c.name.substr(0, 30) + " length " + std::to_string(c.reported);
        EXPECT_EQ(discover(), 1) << what;
        ASSERT_EQ(device_table.count, c.accepted ? 1 : 0) << what;
        EXPECT_EQ(sim::calls(Call::GetRawInputDeviceInfoA), c.name_queries) << what;
        if (!c.accepted)
            continue;
        EXPECT_EQ(label_of(0), default_label) << what;
        if (c.key) {
            ASSERT_EQ(sim::opened_key_count(), 1) << what;
            EXPECT_STREQ(sim::opened_key(0), c.key) << what;
        } else {
            EXPECT_EQ(sim::opened_key_count(), 0) << what;
        }
    }
}

TEST_F(Discovery, FailedNameQueryLeavesAnEmptyName)
{
    // The mouse before it leaves its name on the stack where the second
    // mouse's name buffers lie; an empty name must not pick that up.
    const HANDLE named = add_named_mouse(1);
    const HANDLE nameless = sim::add_mouse("\\??\\Root#RDP_MOU#0000#{the name is never handed over}");
    sim::fail_name_query(nameless);
    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(table_handles(), (std::vector<HANDLE>{named, nameless}));
    EXPECT_EQ(label_of(0), "Mouse 1");
    EXPECT_EQ(label_of(1), default_label);
    ASSERT_EQ(sim::opened_key_count(), 2);
    EXPECT_STREQ(sim::opened_key(1), enum_key);
}

TEST_F(Discovery, MiceBeyondTheThirtySecondAreIgnored)
{
    std::vector<HANDLE> mice;
    for (int i = 0; i < 34; ++i)
        mice.push_back(add_named_mouse(i));
    memset(device_table.slots, 'Z', sizeof device_table.slots);
    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(device_table.count, max_devices);
    EXPECT_EQ(table_handles(), std::vector<HANDLE>(mice.begin(), mice.begin() + max_devices));
    EXPECT_EQ(label_of(31), "Mouse 31");
    // No label is looked up for the mice left out.
    EXPECT_EQ(sim::opened_key_count(), max_devices);
    EXPECT_EQ(find_device(mice[32]), -1);
}
