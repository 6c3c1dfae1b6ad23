// The game panel and its disc checklist, drawn in an ImGui context of the
// test's own (pages_fixture.h): the verdict heading table and its fixed
// red, the disc-set combo and the Tracks row, the browse labels and picker
// titles of a disc set, the disc fixed before start, the built-in browse
// button and what it opens, and the cover's height budget.
#include "game_panel.h"
#include "page_layout.h"
#include "pages_fixture.h"
#include "panel_registry.h"
#include "verdict_block.h"

#include <vector>

namespace {

using namespace launcher_test;

// The verdict the host's disc check reports, for every disc.
struct Verdict {
    const char *serial = "SLUS-00001";
    const char *region = "NTSC-U";
    int identified = 1, verdict = 1, content_ok = 1, tracks = 0;
    const char *message = "";
};
// Global because verify is a plain function that has no way to reach the fixture.
Verdict g_verdict;

// Ignores the path, so a changed result comes from changing g_verdict and not from choosing
// another disc.
int verify(const char *, KestalLauncherCDiscVerify *v)
{
    lm_copy(v->serial, g_verdict.serial);
    lm_copy(v->region, g_verdict.region);
    v->identified = g_verdict.identified;
    v->verdict = g_verdict.verdict;
    v->content_ok = g_verdict.content_ok;
    // The track count travels in the reserved0 field of the record.
    v->reserved0 = g_verdict.tracks;
    lm_copy(v->message, g_verdict.message);
    return 1;
}

class GamePanel : public PagesTest {
protected:
    // The global outlives each fixture, so it is put back to a verified disc before every test.
    GamePanel() { g_verdict = Verdict{}; }

    // A PlayStation game whose disc is checked as g_verdict says, on the
    // image given (an existing file by default).
    LauncherModel &disc_game(const Verdict &v, const char *image = nullptr)
    {
        // Verdict and callback are both in place before start, so a check made while starting
        // already sees them.
        g_verdict = v;
        psx_game();
        info_.disc_verify = verify;
        start(image);
        m().artwork_dir = artwork_dir_.c_str();
        return m();
    }
    // Frames of the game panel 352 wide (the wide Dashboard's column).
    void game_frames(float visible_h = 880.0f)
    {
        // The visible height is set inside the callback, right before each draw, so every frame
        // uses the height asked for.
        panel_frames(352, [this, visible_h] {
            g_game_visible_h = visible_h;
            panel_game_draw(&m(), shell_);
        });
    }
};

TEST_F(GamePanel, TheVerdictHeadings)
{
    struct Case {
        bool loaded;
        int verdict;
        const char *text;
        int colour;
    };
    // The first case has a good verdict but no disc, which shows that the missing disc wins. The
    // value 7 is outside the known ones and must fall back to the same heading as 0. A colour of
    // -1 marks the fixed red instead of a theme colour.
    const Case kCases[] = {
        {false, 1, "No disc selected", LT_DIM_TEXT},     {true, 1, "Disc verified", LT_GOOD},
        {true, 2, "Disc verified (warnings)", LT_WARNING}, {true, 3, "Disc verification failed", -1},
        {true, 0, "Disc not recognized", LT_WARNING},     {true, 7, "Disc not recognized", LT_WARNING},
    };
    for (const Case &c : kCases) {
        Verdict v;
        v.verdict = c.verdict;
        disc_game(v);
        // Overrides the flag after the start, so the unloaded case still carries a verdict in the
        // model.
        m().rom_selected = c.loaded;
        const VerdictHeading h = verdict_heading(&m());
        EXPECT_STREQ(h.text, c.text);
        EXPECT_EQ(h.colour, c.colour) << c.text;
        game_frames();
        EXPECT_TRUE(drew(c.text)) << text();
    }
    // A failed check is drawn in its own red whatever the theme.
    const VerdictHeading failed{"Disc verification failed", -1};
    for (const char *name : {"psx", "n64", "gb"}) {
        const ImVec4 red = verdict_heading_colour(launcher_theme_by_name(name), failed);
        // On a scale of 255 this is about 241, 82, 82.
        EXPECT_FLOAT_EQ(red.x, 0.945f);
        EXPECT_FLOAT_EQ(red.y, 0.322f);
        EXPECT_FLOAT_EQ(red.z, 0.322f);
        EXPECT_FLOAT_EQ(red.w, 1.0f);
    }
}

TEST_F(GamePanel, AnUnrecognisedDiscShowsDashesWithCrosses)
{
    Verdict v;
    v.serial = "";
    v.region = "";
    v.identified = 0;
    v.verdict = 0;
    disc_game(v);
    game_frames();
    EXPECT_TRUE(drew("Disc not recognized")) << text();
    EXPECT_TRUE(drew("| Serial | \xE2\x80\x94 |")) << text();
    EXPECT_TRUE(drew("| Region | \xE2\x80\x94 |")) << text();
    // content_ok keeps its default of 1 here, so the mismatch does not need it to be 0.
    EXPECT_TRUE(drew("| ISO header | Mismatch |")) << text();
}

TEST_F(GamePanel, TheTracksRowOnlyWithNetplay)
{
    // Static, because the model keeps a pointer to it beyond the loop body. Its slots are all
    // null.
    static const KestalLauncherCNetplayCallbacks kNetplay{};
    struct Case {
        bool netplay;
        int tracks;
        const char *message;
        int content_ok;
        const char *row; // null: no Tracks row
        bool note;
    };
    // Without netplay the count of 2 is not shown at all. With netplay, a count of 0 gives a dash
    // and the note only when the message speaks of tracks; with an empty message the row
    // disappears.
    const Case kCases[] = {
        {false, 2, "Disc has 1 track(s)", 0, nullptr, false},
        {true, 2, "", 1, "| Tracks | 2 |", false},
        {true, 0, "Disc has 1 track(s); netplay requires 2", 0, "| Tracks | \xE2\x80\x94 |", true},
        {true, 0, "", 0, nullptr, false},
    };
    for (const Case &c : kCases) {
        Verdict v;
        v.tracks = c.tracks;
        v.message = c.message;
        v.content_ok = c.content_ok;
        disc_game(v);
        m().offers.netplay = c.netplay;
        m().netplay = c.netplay ? &kNetplay : nullptr;
        game_frames();
        EXPECT_EQ(drew("Tracks"), c.row != nullptr) << text();
        if (c.row) {
            EXPECT_TRUE(drew(c.row)) << text();
        }
        EXPECT_EQ(drew("netplay requires"), c.note) << text();
    }
}

TEST_F(GamePanel, ADiscSetNamesTheSelectedDiscUnlessItWasFixedBeforeStart)
{
    // The rows below point into these strings, so both must live until the last case is done.
    const std::string one = (dir_ / "game1.cue").string(), two = (dir_ / "game2.cue").string();
    write_text(one, "FILE");
    write_text(two, "FILE");
    const KestalLauncherCDisc rows[] = {{1, "Disc 1", one.c_str()}, {2, "Disc 2", two.c_str()}};
    struct Case {
        int discs;
        const char *image;
        bool locked;
        const char *browse; // null: no browse button
        const char *title;
    };
    const Case kCases[] = {
        {0, one.c_str(), false, "Browse For Disc", "Select Disc"},
        {2, two.c_str(), false, "Browse For Disc 2", "Select Disc 2"},
        {2, one.c_str(), false, "Browse For Disc 1", "Select Disc 1"},
        {2, two.c_str(), true, nullptr, nullptr},
    };
    for (const Case &c : kCases) {
        // The set goes into info_ before disc_game starts the model with it. No discs means a null
        // list together with a count of 0.
        info_.discs = c.discs ? rows : nullptr;
        info_.disc_count = c.discs;
        info_.image_locked = c.locked;
        disc_game(Verdict{}, c.image);
        game_frames();
        // The combo needs a set to choose from and a disc that is still open to change.
        EXPECT_EQ(drew("Disc Selection"), c.discs == 2 && !c.locked) << text();
        if (!c.browse) {
            EXPECT_FALSE(drew("Browse For")) << text();
            EXPECT_TRUE(drew("This disc was chosen before the game started.")) << text();
            continue;
        }
        EXPECT_EQ(game_browse_label(&m(), true), c.browse);
        EXPECT_EQ(game_picker_title(&m(), true), c.title);
        EXPECT_TRUE(drew(c.browse)) << text();
        EXPECT_EQ(game_browse_label(&m(), false), "Browse For Disc") << "the built-in button names no number";
    }
}

TEST_F(GamePanel, TheBuiltInBrowseButtonOpensTheBrowserThatSetsTheDisc)
{
    disc_game(Verdict{});
    // The built-in button is expected here once the native picker is marked as failed.
    g_native_picker_failed = true;
    game_frames();
    EXPECT_TRUE(drew("The desktop file picker could not run.")) << text();
    ASSERT_TRUE(drew("Browse For Disc (built-in)")) << text();
    press("game", "Browse For Disc (built-in)");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select Disc");
    EXPECT_EQ(g_picker.filters.size(), static_cast<size_t>(m().profile->file_pattern_count));
    const std::string other = (dir_ / "other.cue").string();
    write_text(other, "FILE");
    Verdict v;
    v.serial = "SLUS-00002";
    // Changed only after the start, so the new serial can reach the model only if finishing the
    // picker checks the disc again.
    g_verdict = v;
    builtin_picker_finish(other.c_str());
    EXPECT_STREQ(m().rom_path, other.c_str());
    EXPECT_STREQ(m().disc_serial, "SLUS-00002");
}

TEST_F(GamePanel, TheCoverTakesWhatTheRestLeaves)
{
    disc_game(Verdict{});
    const float pad = 2 * ImGui::GetStyle().WindowPadding.y;
    // Text metrics need a running frame, so the heights are measured between NewFrame and
    // EndFrame.
    ImGui::NewFrame();
    // With a vertical padding of 8, pad is 16 and the cover gets 600 - 16 - 372 = 212. The
    // built-in button takes 84 of that and leaves 128; a battery save takes 96 and leaves 116.
    EXPECT_FLOAT_EQ(game_cover_height(&m(), 352, 600, false), 600 - pad - 372);
    EXPECT_FLOAT_EQ(game_cover_height(&m(), 352, 600, true), 600 - pad - 372 - 84);
    // 2000 would leave well over a thousand, so the cap decides.
    EXPECT_FLOAT_EQ(game_cover_height(&m(), 352, 2000, false), 368.0f) << "at most 368";
    m().has_battery_save = 1;
    EXPECT_FLOAT_EQ(game_cover_height(&m(), 352, 600, false), 600 - pad - 372 - 96);
    m().has_battery_save = 0;
    lm_copy(m().job.error, "Something failed.");
    const float line = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(game_cover_height(&m(), 352, 600, false), 600 - pad - 372 - line);
    ImGui::EndFrame();
    // Cleared before drawing, as the error line would otherwise take its height from the exact
    // budgets below.
    m().job.error[0] = '\0';
    // With less than 96 left the panel starts with the checklist: the
    // gallery never looks for the disc's covers.
    const float browse = game_builtin_browse_shown() ? 84 : 0;
    // Leaves 95, one short of the limit. This frame runs before the larger one because it expects
    // the artwork serial to be still empty.
    game_frames(pad + 372 + browse + 95);
    EXPECT_TRUE(g_artwork.serial.empty());
    EXPECT_TRUE(drew("Disc verified")) << text();
    // Exactly 96 is enough, so the limit itself counts as room for the cover.
    game_frames(pad + 372 + browse + 96);
    EXPECT_EQ(g_artwork.serial, "SLUS-00001");
}

} // namespace
