// Binding the system entry points: once per process, all or nothing.
#include <gtest/gtest.h>

#include "rawinput/entry_points.h"
#include "sim.h"

using namespace kestrapod::rawinput;
using sim::Module;

namespace {

class Binding : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

}

TEST_F(Binding, BindsAllThenNeverAgain)
{
    ASSERT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(entry_points_bound, 1);
    EXPECT_EQ(sim::lookups(), sim::call_count);
    for (Module m : {Module::user32, Module::advapi32, Module::kernel32}) {
        EXPECT_EQ(sim::loads(m), 1);
        EXPECT_EQ(sim::releases(m), 0);
    }
    EXPECT_NE(entry_points.GetRawInputDeviceInfoA, nullptr);
    EXPECT_NE(entry_points.DeleteCriticalSection, nullptr);

    sim::reset();
    EXPECT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(sim::lookups(), 0);
    EXPECT_EQ(sim::loads(Module::user32), 0);
}

TEST_F(Binding, MissingFirstNameReleasesUser32AndLoadsNothingMore)
{
    sim::remove_export("GetRawInputDeviceInfoA");
    EXPECT_EQ(bind_entry_points(), 0);
    EXPECT_EQ(entry_points_bound, 0);
    EXPECT_EQ(sim::lookups(), 1);
    EXPECT_EQ(sim::loads(Module::user32), 1);
    EXPECT_EQ(sim::releases(Module::user32), 1);
    EXPECT_EQ(sim::loads(Module::advapi32), 0);
    EXPECT_EQ(sim::loads(Module::kernel32), 0);
}

TEST_F(Binding, MissingLastNameReleasesOnlyKernel32AndTheNextTryStartsOver)
{
    sim::remove_export("DeleteCriticalSection");
    EXPECT_EQ(bind_entry_points(), 0);
    EXPECT_EQ(sim::lookups(), sim::call_count);
    EXPECT_EQ(sim::releases(Module::kernel32), 1);
    EXPECT_EQ(sim::releases(Module::user32), 0);
    EXPECT_EQ(sim::releases(Module::advapi32), 0);
    EXPECT_EQ(entry_points.DeleteCriticalSection, nullptr);

    sim::reset();
    EXPECT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(sim::lookups(), sim::call_count);
    for (Module m : {Module::user32, Module::advapi32, Module::kernel32})
        EXPECT_EQ(sim::loads(m), 1);
}

TEST_F(Binding, EveryNameAndModuleIsRequired)
{
    // Includes the two entries nothing calls. Every case fails, so the flag
    // stays clear and the cases can share one process.
    for (int i = 0; i < sim::call_count; ++i) {
        const sim::Call call = static_cast<sim::Call>(i);
        sim::reset();
        sim::remove_export(sim::call_name(call));
        EXPECT_EQ(bind_entry_points(), 0) << sim::call_name(call);
        EXPECT_EQ(sim::releases(sim::call_module(call)), 1) << sim::call_name(call);
    }
    for (Module m : {Module::user32, Module::advapi32, Module::kernel32}) {
        sim::reset();
        sim::fail_load(m);
        EXPECT_EQ(bind_entry_points(), 0);
        EXPECT_EQ(sim::releases(Module::user32) + sim::releases(Module::advapi32) + sim::releases(Module::kernel32),
                  0);
    }
    EXPECT_EQ(entry_points_bound, 0);
}
