// Binding the XCB and XInput functions: once per process, all or nothing,
// with no library left loaded by a failure.
#include "fixture.h"
#include "x11/entry_points.h"

using namespace x11test;
using xsim::Call;
using xsim::Library;

TEST_F(X11Test, BindsEveryNameOnceAndNeverAgain)
{
    ASSERT_EQ(kestrapod::x11::bind_entry_points(), 1);
    EXPECT_EQ(xsim::lookups(), xsim::export_count);
    EXPECT_EQ(xsim::loads(Library::libxcb), 1);
    EXPECT_EQ(xsim::loads(Library::libxcb_xinput), 1);
    EXPECT_EQ(xsim::loads(Library::process), 1);
    EXPECT_NE(kestrapod::x11::entry_points.xcb_connect, nullptr);
    EXPECT_NE(kestrapod::x11::entry_points.xcb_input_xi_select_events_checked, nullptr);
    EXPECT_NE(kestrapod::x11::entry_points.xcb_input_id, nullptr);

    xsim::reset();
    EXPECT_EQ(kestrapod::x11::bind_entry_points(), 1);
    EXPECT_EQ(xsim::lookups(), 0);
    EXPECT_EQ(xsim::loads(Library::libxcb), 0);
}

// Every point where binding can fail: each library missing, and each name,
// the extension's data among them.
TEST_F(X11Test, AnyMissingPieceLeavesNothingBoundOrLoaded)
{
    std::vector<std::string> cases = {"no libxcb", "no libxcb-xinput", "no lookup in the program",
                                      kestrapod::x11::xinput_extension_name};
    for (int i = 0; i < xsim::call_count; ++i)
        cases.push_back(xsim::call_name(static_cast<Call>(i)));

    for (const std::string &missing : cases) {
        xsim::reset();
        if (missing == "no libxcb")
            xsim::fail_load(Library::libxcb);
        else if (missing == "no libxcb-xinput")
            xsim::fail_load(Library::libxcb_xinput);
        else if (missing == "no lookup in the program")
            xsim::fail_load(Library::process);
        else
            xsim::remove_export(missing.c_str());

        EXPECT_EQ(kestrapod::x11::bind_entry_points(), 0) << missing;
        EXPECT_EQ(kestrapod::x11::entry_points_bound, 0) << missing;
        for (Library l : {Library::libxcb, Library::libxcb_xinput, Library::process})
            EXPECT_EQ(xsim::releases(l), xsim::loads(l)) << missing;
        const kestrapod::x11::EntryPoints empty = {};
        EXPECT_EQ(memcmp(&kestrapod::x11::entry_points, &empty, sizeof empty), 0) << missing;
        // Through the public face: no mice, nothing opened.
        EXPECT_EQ(KestrapodStart(), 0) << missing;
        EXPECT_EQ(xsim::connections_opened(), 0) << missing;
    }

    // Once everything is there, the next start binds and finds the mouse.
    xsim::reset();
    xsim::add_masters();
    xsim::add_mouse("Mouse");
    EXPECT_EQ(KestrapodStart(), 1);
}
