// What each mouse tells of itself, through KestrapodGetDeviceInfo: its
// device path as its location, and from hid.dll (bound from the system
// folder alone) its vendor, product, product string and serial number, read
// on the device opened without access rights. Whatever fails stays empty.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "common/loader.h"
#include "machine.h"
#include "recorded_event.h"

using namespace lifecycle;
using sim::Call;
using sim::Module;

namespace {

constexpr USHORT logitech = 0x046D, receiver = 0xC077;

struct Record {
    uint16_t vendor_id, product_id;
    std::string product, serial, location;
    bool operator==(const Record &o) const
    {
        return vendor_id == o.vendor_id && product_id == o.product_id && product == o.product && serial == o.serial &&
               location == o.location;
    }
};

std::ostream &operator<<(std::ostream &out, const Record &r)
{
    return out << "{vendor " << r.vendor_id << ", product " << r.product_id << ", \"" << r.product << "\", \""
               << r.serial << "\", \"" << r.location << "\"}";
}

// Each text must end within its field.
template <size_t size> std::string text_of(const char (&field)[size])
{
    const size_t length = strnlen(field, size);
    EXPECT_LT(length, size) << "a text runs to the end of its field";
    return std::string(field, length);
}

Record record_of(uint32_t index)
{
    KestrapodDeviceInfo info;
    memset(&info, 'X', sizeof info);
    info.size = sizeof info;
    EXPECT_EQ(KestrapodGetDeviceInfo(index, &info), 1) << index;
    return {info.vendor_id, info.product_id, text_of(info.product), text_of(info.serial), text_of(info.location)};
}

std::u16string repeated(const char16_t *unit, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

std::string repeated(const char *text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class DeviceRecord : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override
    {
        // Every device opened is closed again, once.
        EXPECT_EQ(sim::open_files(), 0);
        EXPECT_EQ(sim::file_misuse(), 0);
        EXPECT_EQ(sim::lock_misuse(), 0);
    }

    // One HID mouse that tells everything, with its record as expected.
    HANDLE described_mouse()
    {
        const HANDLE mouse = sim::add_hid_mouse(0, "Test mouse 0");
        sim::set_hid(mouse, logitech, receiver, u"Mäuschen ™ 🐭", u"SN-0042");
        return mouse;
    }
    static Record described(HANDLE mouse)
    {
        return {logitech, receiver, "Mäuschen ™ 🐭", "SN-0042", sim::device_name(mouse)};
    }
};

}

// Two mice with a keyboard between them: each record filled at the start,
// every string UTF-8; the device opened by its path with no access rights,
// shared, and closed again.
TEST_F(DeviceRecord, EachMouseTellsWhereItIsAndWhatItIs)
{
    const HANDLE first = described_mouse();
    sim::add_device(RIM_TYPEKEYBOARD, "\\\\?\\HID#VID_1234&PID_7777#0&0000&0&0#{884b96c3}");
    const HANDLE second = sim::add_hid_mouse(1, "Test mouse 1");
    sim::set_hid(second, 0x1234, 0x0001, u"Plain mouse", nullptr);
    ASSERT_EQ(KestrapodStart(), 2);

    EXPECT_EQ(record_of(0), described(first));
    EXPECT_EQ(record_of(1), (Record{0x1234, 0x0001, "Plain mouse", "", sim::device_name(second)}));
    EXPECT_EQ(sim::calls(Call::CreateFileA), 2);
    EXPECT_EQ(sim::calls(Call::CloseHandle), 2);
    const sim::FileOpen open = sim::last_file_open();
    EXPECT_STREQ(open.path, sim::device_name(second));
    EXPECT_EQ(open.access, 0u);
    EXPECT_EQ(open.share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_FALSE(open.security);
    EXPECT_EQ(open.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(open.flags, 0u);
    EXPECT_FALSE(open.template_file);

    KestrapodDeviceInfo beyond;
    memset(&beyond, 'Y', sizeof beyond);
    beyond.size = sizeof beyond;
    EXPECT_EQ(KestrapodGetDeviceInfo(2, &beyond), 0);
    EXPECT_EQ(beyond.product[0], 'Y');
}

namespace {

struct Bound {
    const char *name;
    std::u16string product;
    std::u16string serial;
    std::string kept_product, kept_serial;
};

void PrintTo(const Bound &b, std::ostream *out) { *out << b.name; }

// Fields of 256 and 128 bytes hold 255 and 127 of UTF-8; a character that
// does not fit whole is left out whole. The system gives a string only to
// a buffer that holds all of it: the longest the system takes, 4,093 bytes,
// holds 2,045 units and the terminator.
const Bound bounds[] = {
    {"ProductFillsItsField", repeated(u"a", 255), u"S", repeated("a", 255), "S"},
    {"ProductOneByteTooLong", repeated(u"a", 256), u"S", repeated("a", 255), "S"},
    {"ThreeByteCharacterAcrossTheCut", repeated(u"a", 254) + u"€", u"S", repeated("a", 254), "S"},
    {"TwoByteCharactersToTheCut", repeated(u"é", 128), u"S", repeated("é", 127), "S"},
    {"SurrogatePairAcrossTheCut", repeated(u"a", 252) + u"🐭", u"S", repeated("a", 252), "S"},
    {"ThreeByteCharactersFarBeyondTheCut", repeated(u"€", 300), u"S", repeated("€", 85), "S"},
    {"TheLongestTheSystemGives", repeated(u"a", 2045), u"S", repeated("a", 255), "S"},
    {"LongerThanTheSystemGives", repeated(u"a", 2046), u"S", "", "S"},
    {"SerialFillsItsField", u"P", repeated(u"s", 127), "P", repeated("s", 127)},
    {"SerialOneByteTooLong", u"P", repeated(u"s", 128), "P", repeated("s", 127)},
    {"TwoByteCharacterAcrossTheSerialsCut", u"P", repeated(u"s", 126) + u"é", "P", repeated("s", 126)},
    {"EmptyStrings", u"", u"", "", ""},
};

class StringBound : public DeviceRecord, public ::testing::WithParamInterface<Bound> {};

}

TEST_P(StringBound, IsCutWholeCharactersAndTerminated)
{
    const Bound &b = GetParam();
    const HANDLE mouse = sim::add_hid_mouse(0, "Test mouse 0");
    sim::set_hid(mouse, logitech, receiver, b.product.c_str(), b.serial.c_str());
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(record_of(0), (Record{logitech, receiver, b.kept_product, b.kept_serial, sim::device_name(mouse)}));
}

INSTANTIATE_TEST_SUITE_P(Strings, StringBound, ::testing::ValuesIn(bounds),
                         [](const ::testing::TestParamInfo<Bound> &info) { return std::string(info.param.name); });

// A path longer than the location's field is kept to its first 255 bytes;
// the device is still opened by all of it.
TEST_F(DeviceRecord, ALongPathIsCutInTheLocationAndOpenedWhole)
{
    const std::string path = "\\\\?\\HID#VID_1234&PID_0001#" + std::string(300, 'p') + "#{378de44c}";
    const HANDLE mouse = sim::add_mouse(path.c_str());
    sim::set_hid(mouse, logitech, receiver, u"Long", u"L1");
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(record_of(0), (Record{logitech, receiver, "Long", "L1", path.substr(0, 255)}));
    EXPECT_EQ(sim::last_file_open().path, path);
}

namespace {

struct Failure {
    const char *name;
    void (*inject)(HANDLE mouse);
    bool opens; // the device is opened, and so closed
    Record (*expected)(const Record &whole);
};

void PrintTo(const Failure &f, std::ostream *out) { *out << f.name; }

const Failure failures[] = {
    {"Open", [](HANDLE) { sim::fail(Call::CreateFileA); }, false,
     [](const Record &r) { return Record{0, 0, "", "", r.location}; }},
    {"Attributes", [](HANDLE) { sim::fail(Call::HidD_GetAttributes); }, true,
     [](const Record &r) { return Record{0, 0, r.product, r.serial, r.location}; }},
    {"ProductString", [](HANDLE) { sim::fail(Call::HidD_GetProductString); }, true,
     [](const Record &r) { return Record{r.vendor_id, r.product_id, "", r.serial, r.location}; }},
    {"SerialNumberString", [](HANDLE) { sim::fail(Call::HidD_GetSerialNumberString); }, true,
     [](const Record &r) { return Record{r.vendor_id, r.product_id, r.product, "", r.location}; }},
    {"ProductConversion", [](HANDLE) { sim::fail(Call::WideCharToMultiByte, 0, 1); }, true,
     [](const Record &r) { return Record{r.vendor_id, r.product_id, "", r.serial, r.location}; }},
    {"SerialConversion", [](HANDLE) { sim::fail(Call::WideCharToMultiByte, 1, 1); }, true,
     [](const Record &r) { return Record{r.vendor_id, r.product_id, r.product, "", r.location}; }},
    // A mouse that is no HID device answers none of the HID queries.
    {"NoHidDevice", [](HANDLE mouse) { sim::unset_hid(mouse); }, true,
     [](const Record &r) { return Record{0, 0, "", "", r.location}; }},
    // Without a path there is nothing to open.
    {"NameQuery", [](HANDLE mouse) { sim::fail_name_query(mouse); }, false,
     [](const Record &) { return Record{0, 0, "", "", ""}; }},
};

class CallFailure : public DeviceRecord, public ::testing::WithParamInterface<Failure> {};

}

// Each call that fails leaves its fields empty and the others filled; the
// start goes on, and a device opened is closed.
TEST_P(CallFailure, LeavesItsFieldsEmptyAndTheStartGoesOn)
{
    const HANDLE mouse = described_mouse();
    GetParam().inject(mouse);
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(record_of(0), GetParam().expected(described(mouse)));
    EXPECT_EQ(sim::calls(Call::CloseHandle), GetParam().opens ? 1 : 0);
    sim::heal();
}

INSTANTIATE_TEST_SUITE_P(EachCall, CallFailure, ::testing::ValuesIn(failures),
                         [](const ::testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

namespace {

// hid.dll missing from the system folder, or lacking a name.
class NoHid : public DeviceRecord, public ::testing::WithParamInterface<bool> {};

}

// Each in a process of its own, as binding happens once per process.
TEST_P(NoHid, TheRecordsHoldTheirLocationsAndNothingIsOpened)
{
    if (GetParam())
        sim::fail_load(Module::hid);
    else
        sim::remove_export("HidD_GetProductString");
    const HANDLE mouse = described_mouse();
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(record_of(0), (Record{0, 0, "", "", sim::device_name(mouse)}));
    EXPECT_EQ(sim::calls(Call::CreateFileA), 0);
    EXPECT_EQ(sim::calls(Call::HidD_GetAttributes), 0);
}

INSTANTIATE_TEST_SUITE_P(ModuleOrName, NoHid, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ModuleMissing" : "NameMissing");
                         });

// A hid.dll of anyone's where an ordinary search looks is never loaded: the
// records come from the system's, and the plant is never called. Looked up
// by an ordinary search afterwards, the plant is what it finds.
TEST_F(DeviceRecord, APlantedHidDllIsNeverLoaded)
{
    sim::plant_hid();
    const HANDLE mouse = described_mouse();
    ASSERT_EQ(KestrapodStart(), 1);
    EXPECT_EQ(record_of(0), described(mouse));
    EXPECT_EQ(sim::planted_calls(), 0);
    EXPECT_EQ(sim::load_search(Module::hid), kestrapod::search_system_folder);

    const kestrapod::Module found = kestrapod::load_module("hid.dll", kestrapod::search_loader_path);
    ASSERT_NE(found, nullptr);
    const auto product = reinterpret_cast<decltype(&HidD_GetProductString)>(
        kestrapod::find_export(found, "HidD_GetProductString"));
    ASSERT_NE(product, nullptr);
    WCHAR text[16] = {};
    EXPECT_TRUE(product(nullptr, text, sizeof text));
    EXPECT_EQ(text[0], 'P');
    EXPECT_EQ(sim::planted_calls(), 1);
}

// A mouse that arrives is described before its DeviceAdded is handed out;
// one that comes back to its index is described afresh, also when it now
// tells less.
TEST_F(DeviceRecord, ArrivingAndReturningMiceAreDescribedAfresh)
{
    const HANDLE first = described_mouse();
    ASSERT_EQ(KestrapodStart(), 1);

    const HANDLE late = sim::plug_hid_mouse(5, "Late mouse");
    sim::set_hid(late, 0x1234, 0x0005, u"Late", u"L5");
    InputEvent e;
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    ASSERT_EQ(recorded::of(e).kind, DeviceAdded);
    EXPECT_EQ(record_of(1), (Record{0x1234, 0x0005, "Late", "L5", sim::device_name(late)}));

    sim::remove(first);
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    ASSERT_EQ(e.kind, DeviceLost);
    const HANDLE back = sim::plug(RIM_TYPEMOUSE, sim::device_name(first));
    sim::set_hid(back, logitech, receiver, u"Mäuschen ™ 🐭", u"SN-0043");
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    ASSERT_EQ(e.kind, DeviceAdded);
    ASSERT_EQ(e.device, 0);
    EXPECT_EQ(record_of(0), (Record{logitech, receiver, "Mäuschen ™ 🐭", "SN-0043", sim::device_name(first)}));

    sim::remove(back);
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    sim::fail(Call::HidD_GetSerialNumberString);
    const HANDLE again = sim::plug(RIM_TYPEMOUSE, sim::device_name(first));
    sim::set_hid(again, logitech, receiver, u"Mäuschen ™ 🐭", u"SN-0044");
    ASSERT_EQ(KestrapodNextEvent(&e), 1);
    ASSERT_EQ(e.device, 0);
    EXPECT_EQ(record_of(0), (Record{logitech, receiver, "Mäuschen ™ 🐭", "", sim::device_name(first)}));
}
