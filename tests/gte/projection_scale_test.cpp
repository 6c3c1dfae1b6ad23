// The field-of-view scale read from game.toml: accepted values, and the
// message and faithful 1.0 for everything else.
#include "gte/projection_scale.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Builds the whole expected line including its newline, so comparing it with the captured text
// also catches extra output.
std::string ignored(const std::string &why)
{
    return "velmorant: [video] fov_scale ignored (" + why + "); using 1.0 (faithful)\n";
}

TEST(ProjectionScale, ValuesAndMessages)
{
    // A missing table or key is silent, while a rejected value yields the message and 1.0. The
    // range excludes 0 and includes 8. NaN gets the range message because it fails every ordered
    // comparison, and a quoted number is a string, so it fails on type instead.
    struct Case {
        const char *toml;
        double scale;
        std::string message;
    } cases[] = {
        {"title = \"x\"\n", 1.0, ""},
        {"[video]\nwidth = 2\n", 1.0, ""},
        {"[video]\nfov_scale = 2\n", 2.0, ""},
        {"[video]\nfov_scale = 1.25\n", 1.25, ""},
        {"[video]\nfov_scale = 8\n", 8.0, ""},
        {"[video]\nfov_scale = 0.001\n", 0.001, ""},
        {"[video]\nfov_scale = 8.5\n", 1.0, ignored("must be > 0 and <= 8")},
        {"[video]\nfov_scale = 9.5\n", 1.0, ignored("must be > 0 and <= 8")},
        {"[video]\nfov_scale = 0\n", 1.0, ignored("must be > 0 and <= 8")},
        {"[video]\nfov_scale = -1.5\n", 1.0, ignored("must be > 0 and <= 8")},
        {"[video]\nfov_scale = inf\n", 1.0, ignored("must be > 0 and <= 8")},
        {"[video]\nfov_scale = nan\n", 1.0, ignored("must be > 0 and <= 8")},
        {"[video]\nfov_scale = \"1.5\"\n", 1.0, ignored("must be a number")},
        {"[video]\nfov_scale = true\n", 1.0, ignored("must be a number")},
    };
    test_files::ScratchDir dir;
    for (const Case &c : cases) {
        test_files::write_text(dir / "game.toml", c.toml);
        // googletest allows one stderr capture at a time, so each pass must fetch its text before
        // the next begins.
        testing::internal::CaptureStderr();
        const double scale = psx_projection_scale_load_config(dir / "game.toml");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.toml;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.toml;
    }
}

TEST(ProjectionScale, AFileThatDoesNotParseGivesTheParsersMessage)
{
    test_files::ScratchDir dir;
    // One input leaves the table header unclosed, the other doubles the equals sign.
    const char *broken[] = {"[video\nfov_scale = 2\n", "[video]\nfov_scale = = 2\n"};
    for (const char *toml : broken) {
        test_files::write_text(dir / "game.toml", toml);
        testing::internal::CaptureStderr();
        EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(dir / "game.toml"), 1.0);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string head = "velmorant: [video] fov_scale ignored (", tail = "); using 1.0 (faithful)\n";
        // The parser's own wording is not fixed here; only its frame is. This check keeps the
        // substr calls below in range and demands a reason of at least two characters.
        ASSERT_GT(err.size(), head.size() + tail.size() + 1) << err;
        EXPECT_EQ(err.substr(0, head.size()), head);
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
        // The first newline being the last character proves that the parser's text was kept to a
        // single line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
    // A missing file is reported too, unlike a missing key.
    testing::internal::CaptureStderr();
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(dir / "missing.toml"), 1.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fov_scale ignored"), std::string::npos);
}

} // namespace
