// Fatal exits: the line as given on standard error, the crash report's hook
// run once with it, exit status 1.
#include "core/base/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void report_to_stderr(const char *line)
{
    std::fprintf(stderr, "hook saw [%s]\n", line);
}

void reenter(const char *)
{
    psx_fatal_exit("second fatal inside the hook");
}

TEST(FatalExitDeathTest, PrintsTheLineRunsTheHookAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            psx_fatal_set_hook(report_to_stderr);
            psx_fatal_exit("FATAL: BIOS file %s is %zu bytes", "x.bin", size_t{12});
        },
        ::testing::ExitedWithCode(1), "FATAL: BIOS file x.bin is 12 bytes\nhook saw \\[FATAL: BIOS file x.bin is 12 bytes\\]");
}

TEST(FatalExitDeathTest, AHookThatFailsDoesNotRunAgain)
{
    EXPECT_EXIT(
        {
            psx_fatal_set_hook(reenter);
            psx_fatal_exit("first");
        },
        ::testing::ExitedWithCode(1), "first\nsecond fatal inside the hook");
}

} // namespace
