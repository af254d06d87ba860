// Binding the system entry points: once per process, all or nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/loader.h"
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
    EXPECT_EQ(hid_entry_points_bound, 1);
    EXPECT_EQ(sim::lookups(), sim::call_count);
    // Each module from the system folder alone, never a file of its name
    // beside the program or in the current directory.
    for (Module m : {Module::user32, Module::advapi32, Module::kernel32, Module::hid}) {
        EXPECT_EQ(sim::loads(m), 1);
        EXPECT_EQ(sim::releases(m), 0);
        EXPECT_EQ(sim::load_search(m), kestrapod::search_system_folder);
    }
    EXPECT_NE(entry_points.GetRawInputDeviceInfoA, nullptr);
    EXPECT_NE(entry_points.DeleteCriticalSection, nullptr);
    EXPECT_NE(entry_points.HidD_GetSerialNumberString, nullptr);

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
    // The HID names come after every required one, and are not tried.
    EXPECT_EQ(sim::lookups(), sim::required_call_count);
    EXPECT_EQ(sim::releases(Module::kernel32), 1);
    EXPECT_EQ(sim::releases(Module::user32), 0);
    EXPECT_EQ(sim::releases(Module::advapi32), 0);
    EXPECT_EQ(sim::loads(Module::hid), 0);
    EXPECT_EQ(entry_points.DeleteCriticalSection, nullptr);

    sim::reset();
    EXPECT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(sim::lookups(), sim::call_count);
    for (Module m : {Module::user32, Module::advapi32, Module::kernel32, Module::hid})
        EXPECT_EQ(sim::loads(m), 1);
}

TEST_F(Binding, EveryNameAndModuleIsRequired)
{
    // Includes the two entries nothing calls; the HID names are optional
    // (below). Every case fails, so the flag stays clear and the cases can
    // share one process.
    for (int i = 0; i < sim::required_call_count; ++i) {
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

namespace {

// No hid.dll in the system folder, or one without one of the three names.
class WithoutHid : public ::testing::TestWithParam<const char *> {};

}

// Each in a process of its own, as binding happens once per process: the
// binding succeeds without the HID queries, and holds all three or none.
TEST_P(WithoutHid, TheRestIsBoundAndNoHidEntryIs)
{
    sim::reset();
    const bool missing_module = GetParam() == nullptr;
    if (missing_module)
        sim::fail_load(Module::hid);
    else
        sim::remove_export(GetParam());
    ASSERT_EQ(bind_entry_points(), 1);
    EXPECT_EQ(entry_points_bound, 1);
    EXPECT_EQ(hid_entry_points_bound, 0);
    EXPECT_NE(entry_points.DeleteCriticalSection, nullptr);
    EXPECT_EQ(entry_points.HidD_GetAttributes, nullptr);
    EXPECT_EQ(entry_points.HidD_GetProductString, nullptr);
    EXPECT_EQ(entry_points.HidD_GetSerialNumberString, nullptr);
    EXPECT_EQ(sim::load_search(Module::hid), kestrapod::search_system_folder);
    EXPECT_EQ(sim::releases(Module::hid), missing_module ? 0 : 1);
    for (Module m : {Module::user32, Module::advapi32, Module::kernel32})
        EXPECT_EQ(sim::releases(m), 0);
}

INSTANTIATE_TEST_SUITE_P(ModuleOrName, WithoutHid,
                         ::testing::Values(nullptr, "HidD_GetAttributes", "HidD_GetProductString",
                                           "HidD_GetSerialNumberString"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param ? info.param : "hid_dll");
                         });
