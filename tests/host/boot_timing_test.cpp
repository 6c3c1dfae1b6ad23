// Boot timing marks. Whether they are on is decided once per process, so
// each case runs in a fresh copy of the test program.
#include "boot_timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void set_or_unset(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Marks twice under the given variables, then changes them, which the
// decision taken at the first mark ignores; ends with "end".
[[noreturn]] void mark_under(const char *psx, const char *lqx)
{
    set_or_unset("PSX_LAUNCHER_BOOT_TIMING", psx);
    set_or_unset("LQX_BOOT_TIMING", lqx);
    launcher_boot_timing_mark("host:main_enter");
    set_or_unset("PSX_LAUNCHER_BOOT_TIMING", psx && psx[0] == '1' ? "0" : "1");
    launcher_boot_timing_mark(nullptr);
    launcher_boot_timing_mark("");
    std::fputs("end\n", stderr);
    std::exit(0);
}

constexpr const char *kMarked = "^\\[boot-timing\\] \\+ +0\\.[0-9] ms  total +0\\.[0-9] ms  host:main_enter\n"
                                "\\[boot-timing\\] \\+ +[0-9]+\\.[0-9] ms  total +[0-9]+\\.[0-9] ms  \\?\n"
                                "\\[boot-timing\\] \\+ +[0-9]+\\.[0-9] ms  total +[0-9]+\\.[0-9] ms  \\?\n"
                                "end\n$";
constexpr const char *kQuiet = "^end\n$";

class BootTiming : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BootTiming, OnWhenTheDecidingVariableIsNotEmptyOrZero)
{
    EXPECT_EXIT(mark_under("1", nullptr), testing::ExitedWithCode(0), kMarked);
    EXPECT_EXIT(mark_under("yes", "0"), testing::ExitedWithCode(0), kMarked);
    EXPECT_EXIT(mark_under(nullptr, "1"), testing::ExitedWithCode(0), kMarked);
    EXPECT_EXIT(mark_under("", "2"), testing::ExitedWithCode(0), kMarked);
}

TEST_F(BootTiming, OffOtherwise)
{
    EXPECT_EXIT(mark_under("0", "1"), testing::ExitedWithCode(0), kQuiet);
    EXPECT_EXIT(mark_under(nullptr, nullptr), testing::ExitedWithCode(0), kQuiet);
    EXPECT_EXIT(mark_under(nullptr, ""), testing::ExitedWithCode(0), kQuiet);
    EXPECT_EXIT(mark_under("", "0"), testing::ExitedWithCode(0), kQuiet);
}

} // namespace
