// The device records of the X11 back end: the product is the X device name,
// the location its "Device Node" property, the ids its "Device Product ID"
// property; X has no serial. Filled at start and again at each arrival or
// return; a property the server lacks or fails to give leaves its field
// empty.
#include <string>

#include "fixture.h"

using namespace x11test;
using xsim::Call;
using xsim::Property;

namespace {

constexpr int32_t added = DeviceAdded, lost = DeviceLost;

xsim::DeviceTraits described(const char *name, const char *node, uint32_t vendor, uint32_t product)
{
    xsim::DeviceTraits traits = mouse(name);
    traits.node = node;
    traits.product_id_property = true;
    traits.ids[0] = vendor;
    traits.ids[1] = product;
    return traits;
}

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
    return out << "{" << r.vendor_id << ":" << r.product_id << " \"" << r.product << "\" serial \"" << r.serial
               << "\" at \"" << r.location << "\"}";
}

// The record of mouse `index`; every text must end within its field.
Record record_of(uint32_t index)
{
    KestrapodDeviceInfo info;
    memset(&info, 0x5A, sizeof info);
    info.size = sizeof info;
    EXPECT_EQ(KestrapodGetDeviceInfo(index, &info), 1) << index;
    EXPECT_NE(memchr(info.product, 0, sizeof info.product), nullptr);
    EXPECT_NE(memchr(info.serial, 0, sizeof info.serial), nullptr);
    EXPECT_NE(memchr(info.location, 0, sizeof info.location), nullptr);
    return {info.vendor_id, info.product_id, info.product, info.serial, info.location};
}

constexpr uint32_t logitech = 0x046D, its_mouse = 0xC077;

}

TEST_F(X11Test, EachMousesRecordHasItsNameNodeAndIds)
{
    xsim::add_masters();
    xsim::add_device(described("USB Optical Mouse", "/dev/input/event5", logitech, its_mouse));
    xsim::add_mouse("PS/2 mouse"); // without either property
    xsim::add_device(described("odd ids", "", 0x12345, 7)); // wider than an id, and an empty node
    ASSERT_EQ(KestrapodStart(), 3);
    EXPECT_EQ(record_of(0), (Record{logitech, its_mouse, "USB Optical Mouse", "", "/dev/input/event5"}));
    EXPECT_EQ(record_of(1), (Record{0, 0, "PS/2 mouse", "", ""}));
    EXPECT_EQ(record_of(2), (Record{0, 7, "odd ids", "", ""}));
    EXPECT_EQ(xsim::outstanding(), 0);
}

// A text longer than its field is cut at the field's room, or before a
// UTF-8 character the cut would split.
TEST_F(X11Test, EveryTextOfARecordIsCutAtItsBound)
{
    const std::string euro = "\xe2\x82\xac", e_acute = "\xc3\xa9";
    const struct {
        const char *what;
        std::string text, kept;
    } cases[] = {
        {"255 bytes, whole", std::string(255, 'a'), std::string(255, 'a')},
        {"256 bytes, cut to 255", std::string(256, 'b'), std::string(255, 'b')},
        {"300 bytes, cut to 255", std::string(300, 'c'), std::string(255, 'c')},
        {"a three-byte character across the cut goes whole", std::string(253, 'd') + euro + "tail",
         std::string(253, 'd')},
        {"a two-byte character across the cut goes whole", std::string(254, 'e') + e_acute, std::string(254, 'e')},
        {"a character that ends at the cut stays", std::string(252, 'f') + euro + "x", std::string(252, 'f') + euro},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KestrapodStop();
        xsim::reset();
        xsim::add_masters();
        xsim::add_device(described(c.text.c_str(), c.text.c_str(), 1, 2));
        ASSERT_EQ(KestrapodStart(), 1);
        EXPECT_EQ(record_of(0), (Record{1, 2, c.kept, "", c.kept}));
        // An arrival's record is cut alike.
        const int late = xsim::plug(described(c.text.c_str(), c.text.c_str(), 3, 4));
        EXPECT_EQ(drain(), (std::vector<Event>{{added, 1, 0, 0}}));
        EXPECT_EQ(record_of(1), (Record{3, 4, c.kept, "", c.kept}));
        EXPECT_GT(late, 0);
    }
}

// Each way a property's question fails leaves that field empty, at start
// and at an arrival; the mouse is found all the same.
TEST_F(X11Test, AFailingPropertyLeavesOnlyItsFieldEmpty)
{
    const Record no_node = {logitech, its_mouse, "mouse", "", ""};
    const Record no_ids = {0, 0, "mouse", "", "/dev/input/event7"};
    enum class Failing { property, atom };
    const struct {
        const char *what;
        std::vector<std::pair<Property, Failing>> failing;
        Record got;
    } cases[] = {
        {"the node's question answered with an error", {{Property::node, Failing::property}}, no_node},
        {"the ids' question answered with an error", {{Property::product_id, Failing::property}}, no_ids},
        {"both answered with an error",
         {{Property::node, Failing::property}, {Property::product_id, Failing::property}},
         {0, 0, "mouse", "", ""}},
        {"the node's atom refused", {{Property::node, Failing::atom}}, no_node},
        {"the ids' atom refused", {{Property::product_id, Failing::atom}}, no_ids},
    };
    // For the device of that id, before it is read. The atoms are asked in
    // the order of the properties; at an arrival the XTEST atom is known.
    const auto fail = [](const auto &c, int id, bool at_start) {
        for (const auto &[property, how] : c.failing) {
            if (how == Failing::property)
                xsim::property_error(id, property);
            else
                xsim::refuse(Call::xcb_intern_atom, static_cast<int>(property) - (at_start ? 0 : 1), 1);
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KestrapodStop();
        xsim::reset();
        xsim::add_masters();
        fail(c, xsim::add_device(described("mouse", "/dev/input/event7", logitech, its_mouse)), true);
        ASSERT_EQ(KestrapodStart(), 1);
        EXPECT_EQ(record_of(0), c.got);

        // An arrival when no device had the properties at start: their
        // atoms are asked for then.
        KestrapodStop();
        xsim::reset();
        xsim::add_masters();
        xsim::add_mouse("plain");
        ASSERT_EQ(KestrapodStart(), 1);
        fail(c, xsim::plug(described("mouse", "/dev/input/event7", logitech, its_mouse)), false);
        EXPECT_EQ(drain(), (std::vector<Event>{{added, 1, 0, 0}}));
        EXPECT_EQ(record_of(1), c.got);
        EXPECT_EQ(xsim::outstanding(), 0);
    }
}

// An arriving mouse's record is filled before its DeviceAdded comes out; a
// mouse that comes back has its record filled afresh, from what the server
// tells now.
TEST_F(X11Test, AnArrivalOrAReturnFillsTheRecordAfresh)
{
    xsim::add_masters();
    const int first = xsim::add_device(described("first", "/dev/input/event3", logitech, its_mouse));
    xsim::add_mouse("second");
    ASSERT_EQ(KestrapodStart(), 2);

    xsim::hold_requests();
    xsim::plug(described("late", "/dev/input/event9", 0x1234, 0x5678));
    EXPECT_EQ(drain(), std::vector<Event>{});
    KestrapodDeviceInfo info = {};
    info.size = sizeof info;
    EXPECT_EQ(KestrapodGetDeviceInfo(2, &info), 0); // not yet a mouse
    xsim::process_requests();
    KestrapodTimedEvent e = {};
    ASSERT_EQ(KestrapodNextTimedEvent(&e), 1);
    EXPECT_EQ(recorded::of(e.event), (Event{added, 2, 0, 0}));
    EXPECT_EQ(record_of(2), (Record{0x1234, 0x5678, "late", "", "/dev/input/event9"}));

    // Plugged into another port, then back without its properties.
    xsim::hierarchy(first, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::reuse_id(first, described("first", "/dev/input/event4", logitech, its_mouse));
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 0, 0, 0}}));
    EXPECT_EQ(record_of(0), (Record{logitech, its_mouse, "first", "", "/dev/input/event4"}));
    xsim::hierarchy(first, XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED);
    xsim::reuse_id(first, mouse("first"));
    EXPECT_EQ(drain(), (std::vector<Event>{{lost, 0, 0, 0}, {added, 0, 0, 0}}));
    EXPECT_EQ(record_of(0), (Record{0, 0, "first", "", ""}));
    EXPECT_EQ(record_of(1), (Record{0, 0, "second", "", ""}));
    EXPECT_EQ(xsim::outstanding(), 0);
}
