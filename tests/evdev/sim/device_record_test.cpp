// Each mouse's device record: its ids from EVIOCGID, its name from
// EVIOCGNAME, its serial from EVIOCGUNIQ and where it is attached from
// EVIOCGPHYS; every text at its bound; each request refused on its own;
// and mice that arrive or come back while the back end runs.
#include <string.h>

#include <string>

#include "fixture.h"

using namespace evdevtest;
using evsim::Traits;

namespace {

// What KestrapodGetDeviceInfo gives for `index`, into a record that held
// anything before.
KestrapodDeviceInfo record_of(uint32_t index)
{
    KestrapodDeviceInfo info;
    memset(&info, 0x5a, sizeof info);
    info.size = sizeof info;
    EXPECT_EQ(KestrapodGetDeviceInfo(index, &info), 1) << index;
    return info;
}

struct Expected {
    uint16_t vendor, product;
    std::string name, serial, location;
};

void expect_record(uint32_t index, const Expected &expected)
{
    const KestrapodDeviceInfo info = record_of(index);
    EXPECT_EQ(info.vendor_id, expected.vendor);
    EXPECT_EQ(info.product_id, expected.product);
    EXPECT_EQ(std::string(info.product), expected.name);
    EXPECT_EQ(std::string(info.serial), expected.serial);
    EXPECT_EQ(std::string(info.location), expected.location);
}

Traits described(const char *name, const char *uniq, const char *phys, uint16_t product)
{
    Traits t = evsim::mouse(name);
    t.uniq = uniq;
    t.phys = phys;
    t.id.product = product;
    return t;
}

}

TEST_F(EvdevTest, TheRecordIsWhatTheNodeTellsOfItself)
{
    evsim::add(described("Logitech USB Optical Mouse", "1A2B-3C4D", "usb-0000:00:14.0-2/input0", 0xc077), 0);
    evsim::add(described("Second Mouse", "", "usb-0000:00:14.0-3/input0", 0xc52b), 1);
    ASSERT_EQ(KestrapodStart(), 2);
    expect_record(0, {0x046d, 0xc077, "Logitech USB Optical Mouse", "1A2B-3C4D", "usb-0000:00:14.0-2/input0"});
    expect_record(1, {0x046d, 0xc52b, "Second Mouse", "", "usb-0000:00:14.0-3/input0"});
    KestrapodDeviceInfo untouched;
    memset(&untouched, 0x5a, sizeof untouched);
    untouched.size = sizeof untouched;
    EXPECT_EQ(KestrapodGetDeviceInfo(2, &untouched), 0);
    EXPECT_EQ(untouched.vendor_id, 0x5a5a);
}

// The kernel copies at most the room asked for, without the terminator
// when the text is longer; a character over the cut goes whole.
TEST_F(EvdevTest, EveryTextIsCutAtItsBound)
{
    const std::string long_name(300, 'n'), name_at_bound(255, 'b');
    const std::string name_split = std::string(254, 'c') + "\xc3\xa9" + "tail";
    const std::string long_serial(200, 's'), serial_at_bound(127, 'u');
    const std::string serial_split = std::string(126, 'x') + "\xe2\x82\xac";
    const std::string long_location(300, 'p'), location_at_bound(255, 'q');
    const std::string location_split = std::string(253, 'r') + "\xf0\x9f\x90\xad";
    const struct {
        const char *what;
        const std::string &name, &serial, &location;
        std::string product, kept_serial, kept_location;
    } cases[] = {
        {"longer than every bound", long_name, long_serial, long_location, std::string(255, 'n'),
         std::string(127, 's'), std::string(255, 'p')},
        {"at every bound", name_at_bound, serial_at_bound, location_at_bound, name_at_bound, serial_at_bound,
         location_at_bound},
        {"a character over every cut", name_split, serial_split, location_split, std::string(254, 'c'),
         std::string(126, 'x'), std::string(253, 'r')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        evsim::add(described(c.name.c_str(), c.serial.c_str(), c.location.c_str(), 0x0001));
        ASSERT_EQ(KestrapodStart(), 1);
        expect_record(0, {0x046d, 0x0001, c.product, c.kept_serial, c.kept_location});
        EXPECT_EQ(std::string(KestrapodDeviceLabel(0)), c.product);
        KestrapodStop();
    }
}

// A request the node refuses leaves its own fields empty, and the mouse is
// taken all the same.
TEST_F(EvdevTest, EachRequestRefusedLeavesOnlyItsFieldsEmpty)
{
    const Expected full = {0x046d, 0xc077, "Described Mouse", "SERIAL-9", "usb-0000:00:14.0-4/input0"};
    const struct {
        const char *what;
        unsigned refused; // 0: none refused
        bool no_uniq;     // the node has no unique id (ENOENT)
        Expected expected;
        const char *label;
    } cases[] = {
        {"EVIOCGID", _IOC_NR(EVIOCGID), false, {0, 0, full.name, full.serial, full.location}, "Described Mouse"},
        {"EVIOCGNAME", _IOC_NR(EVIOCGNAME(0)), false, {full.vendor, full.product, "", full.serial, full.location},
         "Unidentified input device"},
        {"EVIOCGUNIQ", _IOC_NR(EVIOCGUNIQ(0)), false, {full.vendor, full.product, full.name, "", full.location},
         "Described Mouse"},
        {"no unique id", 0, true, {full.vendor, full.product, full.name, "", full.location}, "Described Mouse"},
        {"EVIOCGPHYS", _IOC_NR(EVIOCGPHYS(0)), false, {full.vendor, full.product, full.name, full.serial, ""},
         "Described Mouse"},
        {"EVIOCSCLOCKID", _IOC_NR(EVIOCSCLOCKID), false, full, "Described Mouse"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        evsim::reset();
        Traits t = described(full.name.c_str(), c.no_uniq ? nullptr : full.serial.c_str(), full.location.c_str(),
                             full.product);
        t.refused[0] = c.refused;
        evsim::add(t);
        ASSERT_EQ(KestrapodStart(), 1);
        expect_record(0, c.expected);
        EXPECT_STREQ(KestrapodDeviceLabel(0), c.label);
        evsim::motion(0, 2, 0);
        EXPECT_EQ(drain(), (std::vector<Event>{{rel, 0, 0, 2}}));
        KestrapodStop();
    }
}

// An arriving mouse gets its record; a lost one keeps its record while it
// is gone, and when it comes back the record is read again.
TEST_F(EvdevTest, MiceThatArriveOrComeBackGetTheirRecords)
{
    started_with_two_mice();
    evsim::add(described("newcomer", "N-1", "usb-9/input0", 0x1234), 5);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    expect_record(2, {0x046d, 0x1234, "newcomer", "N-1", "usb-9/input0"});

    evsim::remove(5);
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 2, 0, 0}}));
    expect_record(2, {0x046d, 0x1234, "newcomer", "N-1", "usb-9/input0"});
    // Back at its port with the same ids and name: the same mouse, as the
    // system tells it now.
    evsim::add(described("newcomer", "N-1 again", "usb-9/input0", 0x1234), 6);
    EXPECT_EQ(drain(), (std::vector<Event>{{added, 2, 0, 0}}));
    expect_record(2, {0x046d, 0x1234, "newcomer", "N-1 again", "usb-9/input0"});
    expect_record(0, {0x046d, 0xc077, "first", "", "usb-0000:00:14.0-1/input0"});
}
