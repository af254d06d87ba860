// Binding the C library's calls: once per process, all or nothing, with the
// library released again when a name is missing.
#include "fixture.h"

using namespace evdevtest;
using evsim::Call;

TEST_F(EvdevTest, BindsEveryNameOnceAndNeverAgain)
{
    ASSERT_EQ(kestrapod::evdev::bind_entry_points(), 1);
    EXPECT_EQ(evsim::lookups(), evsim::call_count);
    EXPECT_EQ(evsim::loads(), 1);
    EXPECT_NE(kestrapod::evdev::entry_points.open, nullptr);
    EXPECT_NE(kestrapod::evdev::entry_points.inotify_add_watch, nullptr);

    // The reset clears the counts but not the binding, so zeros below mean the second call reused
    // the table already filled.
    evsim::reset();
    EXPECT_EQ(kestrapod::evdev::bind_entry_points(), 1);
    EXPECT_EQ(evsim::lookups(), 0);
    EXPECT_EQ(evsim::loads(), 0);
}

TEST_F(EvdevTest, AnyMissingPieceLeavesNothingBoundOrLoaded)
{
    std::vector<std::string> cases = {"no C library"};
    for (int i = 0; i < evsim::call_count; ++i)
        cases.push_back(evsim::call_name(static_cast<Call>(i)));

    for (const std::string &missing : cases) {
        SCOPED_TRACE(missing);
        evsim::reset();
        // A mouse is present in each case, so the 0 from KestrapodStart below comes from the
        // failed binding and not from an empty directory.
        evsim::add(evsim::mouse());
        if (missing == "no C library")
            evsim::fail_load();
        else
            evsim::remove_export(missing.c_str());

        EXPECT_EQ(kestrapod::evdev::bind_entry_points(), 0);
        EXPECT_EQ(kestrapod::evdev::entry_points_bound, 0);
        EXPECT_EQ(evsim::releases(), evsim::loads());
        const kestrapod::evdev::EntryPoints empty = {};
        // Compares the whole table, so a pointer kept from a name found before the missing one
        // fails here too.
        EXPECT_EQ(memcmp(&kestrapod::evdev::entry_points, &empty, sizeof empty), 0);
        EXPECT_EQ(KestrapodStart(), 0);
        EXPECT_EQ(evsim::calls(Call::open), 0);
    }

    // A failed binding must not stick: with every name back, the same process binds on this start
    // and finds the mouse.
    evsim::reset();
    evsim::add(evsim::mouse());
    EXPECT_EQ(KestrapodStart(), 1);
}
