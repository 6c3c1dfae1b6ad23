// Messages to the player: the standard-error line that every message writes.
#include "host/common/host_message.h"

#include <gtest/gtest.h>

namespace {

TEST(HostMessage, EveryMessageWritesTitleAndText)
{
    g_headless = true; // never show a box from a test
    const struct {
        void (*show)(const char *, const std::string &);
        const char *title;
        std::string text;
        std::string line;
    } cases[] = {
        {launcher_warning, "Disc Image Warning", "two\n\nparagraphs", "Disc Image Warning: two\n\nparagraphs\n"},
        {launcher_information, "Preparing your BIOS", "100% sure", "Preparing your BIOS: 100% sure\n"},
        {launcher_warning, "", "", ": \n"},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStderr();
        c.show(c.title, c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.title;
    }
}

} // namespace
