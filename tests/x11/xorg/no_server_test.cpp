// Without a reachable X server the library starts, finds no mouse and stays idle.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "kestrapod.h"

namespace {

void expect_no_mice()
{
    EXPECT_EQ(KestrapodStart(), 0);
    InputEvent e = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(KestrapodNextEvent(&e), 0);
    EXPECT_EQ(e.kind, 7);
    EXPECT_EQ(KestrapodDeviceLabel(0), nullptr);
    KestrapodStop();
}

}

TEST(NoServer, WithoutDisplay)
{
    unsetenv("DISPLAY");
    expect_no_mice();
}

TEST(NoServer, WithAnUnreachableDisplay)
{
    setenv("DISPLAY", "127.0.0.1:87", 1);
    expect_no_mice();
    setenv("DISPLAY", ":4093", 1);
    expect_no_mice();
}
