// Which back end answers on a real Xwayland (tests/evdev/wayland/with-xwayland)
// with the back end left to the library, when the input devices are served
// too (event_nodes.py, nested in it): the input devices while a mouse among
// them can be read, each mouse apart under its node's name; X11's Xwayland
// record, the merged pointer as the one mouse, only when none can.
#include <stdlib.h>

#include "event_nodes_control.h"
#include "real_mice.h"

using namespace xreal;

namespace {

class XwaylandInputDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(control.connected()) << "run this under with-xwayland and event_nodes.py";
        unsetenv("KESTRAPOD_BACKEND");
    }
    void TearDown() override { KestrapodStop(); }

    EventNodesControl control;
};

TEST_F(XwaylandInputDevices, AnswerEachMouseApartWhenTheyCanBeRead)
{
    const std::string left = control.add(event_nodes::mouse("Kestrapod FUSE mouse left", "usb-1/input0"));
    const std::string right = control.add(event_nodes::mouse("Kestrapod FUSE mouse right", "usb-2/input0"));
    ASSERT_TRUE(!left.empty() && !right.empty()) << control.last_error();
    ASSERT_EQ(KestrapodStart(), 2);
    EXPECT_STREQ(KestrapodDeviceLabel(0), "Kestrapod FUSE mouse left");
    EXPECT_STREQ(KestrapodDeviceLabel(1), "Kestrapod FUSE mouse right");
    EXPECT_EQ(KestrapodDeviceLabel(2), nullptr);

    ASSERT_TRUE(control.report(right, "2 1 -4 1 273 1"));
    EXPECT_EQ(collect(2), (std::vector<Event>{{rel, 1, 1, -4}, {button, 1, 1, 1}}));
    ASSERT_TRUE(control.report(left, "2 0 6 2 8 -1"));
    EXPECT_EQ(collect(2), (std::vector<Event>{{rel, 0, 0, 6}, {wheel, 0, 0, -1}}));
    // Xwayland's merged pointer is not read beside them.
    Mouse outer(0);
    ASSERT_TRUE(outer.ok());
    outer.move(10, 0);
    EXPECT_EQ(collect(0), std::vector<Event>{});
}

struct NoMouseCase {
    const char *name;
    std::string node;  // the fields of the one node added, or none
};

void PrintTo(const NoMouseCase &c, std::ostream *out) { *out << c.name; }

class XwaylandMergedPointer : public XwaylandInputDevices, public ::testing::WithParamInterface<NoMouseCase> {};

TEST_P(XwaylandMergedPointer, IsTheOneMouse)
{
    if (!GetParam().node.empty()) {
        ASSERT_NE(control.add(GetParam().node), "") << control.last_error();
    }
    ASSERT_EQ(KestrapodStart(), 1);
    const std::string label = KestrapodDeviceLabel(0);
    EXPECT_EQ(label.rfind("xwayland-relative-pointer:", 0), 0u) << label;
    EXPECT_EQ(KestrapodDeviceLabel(1), nullptr);

    Mouse outer(1);
    ASSERT_TRUE(outer.ok());
    outer.move(10, 0);
    EXPECT_EQ(collect(1), (std::vector<Event>{{rel, 0, 0, 10}}));
}

// The folder of links empty, or its one mouse's node refused.
INSTANTIATE_TEST_SUITE_P(
    NoReadableMouse, XwaylandMergedPointer,
    ::testing::Values(NoMouseCase{"NoNode", ""},
                      NoMouseCase{"AMouseThatCannotBeOpened",
                                  event_nodes::mouse("Kestrapod FUSE mouse locked", "usb-1/input0", "access=denied")}),
    [](const ::testing::TestParamInfo<NoMouseCase> &info) { return std::string(info.param.name); });

}
