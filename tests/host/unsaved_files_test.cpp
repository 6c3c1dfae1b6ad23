// Files the run could not save: each failure on standard error, each file
// once on screen, with those before it.
#include "menu/unsaved_files.h"
#include "menu/host_osd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The list of files already named and the on-screen message both outlive a test, so they are
// cleared on both sides of it; a card named in an earlier test would otherwise stay silent here.
class UnsavedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_unsaved_files_reset();
        host_osd_reset();
    }
    void TearDown() override
    {
        host_unsaved_files_reset();
        host_osd_reset();
    }
};

TEST_F(UnsavedFiles, EachFileIsSaidOnceOnScreenAndEveryTimeOnStandardError)
{
    testing::internal::CaptureStderr();
    host_unsaved_file("/games/title/card1.mcd", "Permission denied");
    EXPECT_STREQ(host_osd_toast(), "Not saved: card1.mcd (Permission denied)");
    // Only the message is cleared, not the list of named files, so the empty text after the second
    // call proves that nothing was shown again.
    host_osd_reset();
    host_unsaved_file("/games/title/card1.mcd", "Permission denied");
    EXPECT_STREQ(host_osd_toast(), "") << "the card was said already";
    // The new message joins both names in the order they failed, but gives only the latest reason.
    host_unsaved_file("/games/title/settings.toml", "Read-only file system");
    EXPECT_STREQ(host_osd_toast(), "Not saved: card1.mcd, settings.toml (Read-only file system)")
        << "every file not saved so far, so that none is hidden behind the next";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "velmorant: /games/title/card1.mcd was not saved: Permission denied\n"
                   "velmorant: /games/title/card1.mcd was not saved: Permission denied\n"
                   "velmorant: /games/title/settings.toml was not saved: Read-only file system\n");
}

} // namespace
