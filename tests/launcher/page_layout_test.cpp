// The Dashboard, Settings and Controller layouts drawn in an ImGui context
// of the test's own (pages_fixture.h): the wide and narrow Dashboards, the
// crowded right column of many players, the game column of a console
// without saves, the Settings columns and where the hotkeys go, and a
// panel that does not apply leaving no gap.
#include "page_layout.h"
#include "pages_fixture.h"

namespace {

using namespace launcher_test;

// Draws whole pages and measures the ImGui windows they produce. A drawing test starts a model,
// may choose a view or swap the profile, draws a few frames, then finds windows by name and
// compares their places and sizes. The lookup passes over windows the last frame did not draw, so
// null means the panel is absent. The layout flags are globals that describe the last drawing, so
// they are read after window_frames. Two tests draw nothing and ask the layout and panel rules
// directly.
class PageLayout : public PagesTest {};

TEST_F(PageLayout, TwoColumnsFrom820)
{
    struct Case {
        float width;
        bool wide;
    };
    // 820 and 819 pin both sides of the limit. The left column measures 400 at 820 and at 1100
    // alike, so it does not grow with the window.
    for (const Case c : {Case{820, true}, Case{819, false}, Case{1100, true}, Case{700, false}}) {
        psx();
        window_frames(c.width);
        ImGuiWindow *left = window("dash_l"), *right = window("dash_r");
        EXPECT_EQ(left != nullptr, c.wide) << c.width;
        EXPECT_EQ(right != nullptr, c.wide) << c.width;
        ImGuiWindow *game = window("game"), *player = window("player0"), *card = window("mcp0");
        ASSERT_TRUE(game && player && card) << c.width;
        if (c.wide) {
            EXPECT_FLOAT_EQ(left->Size.x, 400.0f);
            EXPECT_GT(player->Pos.x, game->Pos.x + 400.0f) << "the controller stands right of the game";
            EXPECT_GT(card->Pos.y, player->Pos.y + player->Size.y) << "the cards under the controller";
        } else {
            EXPECT_GT(player->Pos.y, game->Pos.y + game->Size.y) << "one column: game, controller, saves";
            EXPECT_GT(card->Pos.y, player->Pos.y + player->Size.y);
        }
        EXPECT_FALSE(g_game_fill_h) << "beside a save panel the game panel fits its content";
    }
}

TEST_F(PageLayout, ManyPlayersScrollInTheirOwnChildAndTheSavesFill)
{
    struct Case {
        int players;
        float height;
    };
    // Four players are drawn at a tall and a short display, which leaves different room under the
    // list; two players are the case without a list child.
    for (const Case c : {Case{4, 880}, Case{4, 420}, Case{2, 880}}) {
        psx(c.players);
        m().settings.multitap = 1;
        window_frames(1100, c.height);
        ImGuiWindow *list = window("dash_ctrl"), *card = window("mcp0");
        ASSERT_NE(card, nullptr);
        // The card panel shows by its flags whether it fills the rest of the column:
        // NoScrollWithMouse is taken as the sign of the filling form.
        const bool filled = (card->Flags & ImGuiWindowFlags_NoScrollWithMouse) != 0;
        if (c.players < 3) {
            EXPECT_EQ(list, nullptr);
            EXPECT_FALSE(filled);
            continue;
        }
        ASSERT_NE(list, nullptr) << c.height;
        EXPECT_GE(list->Size.y, 100.0f) << c.height;
        EXPECT_NE(window("player0"), nullptr) << "the player list inside";
        EXPECT_TRUE(list->Flags & ImGuiWindowFlags_ChildWindow);
        ImGuiWindow *right = window("dash_r");
        ASSERT_NE(right, nullptr);
        // The saves fill when more than 180 is left under the list and its gap of 16. A column of
        // 700 with a list of 400 leaves 700 - 416 = 284 and fills; a column of 596 leaves exactly
        // 180 and does not.
        EXPECT_EQ(filled, right->Size.y - (list->Size.y + 16.0f) > 180.0f) << c.height;
        EXPECT_FALSE(g_save_fill_h) << "cleared once the panel is drawn";
    }
}

TEST_F(PageLayout, WithoutASavePanelTheGameColumnFillsTheHeight)
{
    cartridge_game();
    start();
    window_frames(1100);
    EXPECT_EQ(window("mcp0"), nullptr);
    EXPECT_EQ(window("save"), nullptr) << "no battery save, no save panel";
    ImGuiWindow *left = window("dash_l"), *right = window("dash_r"), *game = window("game");
    ASSERT_TRUE(left && right && game);
    EXPECT_TRUE(g_game_fill_h);
    // Body, column and game panel must share one height, so a difference in either comparison
    // shows which step lost the room.
    EXPECT_FLOAT_EQ(left->Size.y, window("body")->Size.y);
    EXPECT_FLOAT_EQ(game->Size.y, left->Size.y);
    EXPECT_FLOAT_EQ(g_game_visible_h, window("body")->Size.y);
}

TEST_F(PageLayout, TheHotkeysStandInTheRightColumnOnlyForThePlayStation)
{
    struct Case {
        bool psx;
        float width;
        bool two_columns;
    };
    for (const Case c : {Case{true, 1100, true}, Case{false, 1100, true}, Case{true, 500, false}}) {
        // The comma expression keeps both calls inside the unbraced else, so start() runs there
        // for the cartridge case alone; psx() starts its own model.
        if (c.psx)
            psx();
        else
            (cartridge_game(), start());
        launcher_model_set_view(&m(), LM_VIEW_SETTINGS);
        window_frames(c.width);
        EXPECT_EQ(g_settings_two_col, c.two_columns) << c.width;
        ImGuiWindow *video = window("set_l"), *audio = window("set_r"), *hotkeys = window("hotkeys");
        ASSERT_TRUE(video && audio && hotkeys);
        if (c.two_columns)
            EXPECT_FLOAT_EQ(audio->Pos.x, video->Pos.x + video->Size.x + 16.0f);
        else
            EXPECT_FLOAT_EQ(audio->Pos.y, video->Pos.y + video->Size.y + 16.0f);
        // The wrapper child depends on the console, not on the width: it is expected for the
        // PlayStation at 500 too, where the columns are stacked.
        EXPECT_EQ(window("set_r_hotkeys") != nullptr, c.psx);
        if (c.psx) {
            ImGuiWindow *system = window("set_r_system");
            ASSERT_NE(system, nullptr);
            EXPECT_FLOAT_EQ(system->Pos.x, audio->Pos.x);
            EXPECT_GT(hotkeys->Pos.y, system->Pos.y) << "under audio and system";
            EXPECT_EQ(window("set_r_input"), nullptr) << "no multitap: no input panel, and no gap for it";
            EXPECT_FLOAT_EQ(system->Pos.y, audio->Pos.y + audio->Size.y + 16.0f);
        } else {
            // The two columns can end at different heights, so the hotkeys must clear the lower
            // end; comparing with one column could miss an overlap with the other.
            EXPECT_GE(hotkeys->Pos.y, std::max(video->Pos.y + video->Size.y, audio->Pos.y + audio->Size.y));
            EXPECT_FLOAT_EQ(hotkeys->Pos.x, video->Pos.x) << "full width at the bottom";
        }
    }
}

TEST_F(PageLayout, WithoutAnAudioPanelTheOthersFollowInThePageFlow)
{
    static const char *const kSettings[] = {"video", "system", "hotkeys", nullptr};
    // The model is given the address of this local copy, so the copy has to live until the last
    // frame is drawn. The panel list ends with a null entry and leaves out audio.
    SystemProfile profile = kSystemProfilePsx;
    profile.settings_panels = kSettings;
    psx();
    m().profile = &profile;
    launcher_model_set_view(&m(), LM_VIEW_SETTINGS);
    window_frames(1100);
    ImGuiWindow *video = window("set_l"), *system = window("system"), *hotkeys = window("hotkeys");
    ASSERT_TRUE(video && system && hotkeys);
    EXPECT_EQ(window("set_r"), nullptr);
    EXPECT_EQ(window("set_r_system"), nullptr);
    EXPECT_FLOAT_EQ(system->Pos.x, video->Pos.x);
    EXPECT_GT(system->Pos.y, video->Pos.y + video->Size.y);
    EXPECT_GT(hotkeys->Pos.y, system->Pos.y + system->Size.y);
}

TEST_F(PageLayout, TheTwoColumnRuleAndTheCompactPanels)
{
    const float label = 200.0f;
    // Each column needs 48 + 150 + label, and the gap comes once: 16 + 2 * 398 = 812 is just
    // enough, 811 is not.
    EXPECT_TRUE(settings_two_columns(16 + 2 * (48 + 150 + label), 16, label));
    EXPECT_FALSE(settings_two_columns(16 + 2 * (48 + 150 + label) - 1, 16, label));
    cartridge_game();
    start();
    EXPECT_TRUE(settings_video_compact(&m()));
    EXPECT_TRUE(settings_audio_compact(&m()));
    // One offered option is enough to end the compact form, here vsync for video and below
    // high-quality sound for audio.
    m().offers.vsync = 1;
    EXPECT_FALSE(settings_video_compact(&m()));
    psx();
    EXPECT_TRUE(settings_audio_compact(&m())) << "the host offers no high-quality sound, languages or devices";
    m().offers.hq_sound = 1;
    EXPECT_FALSE(settings_audio_compact(&m()));
}

TEST_F(PageLayout, TheControllerViewDrawsTheFirstControllerConfigPanel)
{
    psx();
    launcher_model_set_view(&m(), LM_VIEW_CONTROLLER);
    window_frames(1100);
    EXPECT_NE(window("controller_config"), nullptr);
    // A list holding just its terminator is a valid empty page. The second drawing uses the same
    // model, so the panel's absence comes from the profile alone.
    static const char *const kNone[] = {nullptr};
    SystemProfile profile = kSystemProfilePsx;
    profile.controller_panels = kNone;
    m().profile = &profile;
    window_frames(1100);
    EXPECT_EQ(window("controller_config"), nullptr) << "an empty page";
}

TEST_F(PageLayout, APanelIsUsedOnlyWhenListedFoundAndAvailable)
{
    psx();
    EXPECT_NE(page_panel(&m(), LM_VIEW_DASHBOARD, "save"), nullptr);
    EXPECT_EQ(page_panel(&m(), LM_VIEW_DASHBOARD, "identity"), nullptr) << "listed nowhere";
    EXPECT_EQ(page_panel(&m(), LM_VIEW_DASHBOARD, "video"), nullptr) << "another view's";
    EXPECT_EQ(page_panel(&m(), LM_VIEW_SETTINGS, "input"), nullptr) << "listed, but no multitap";
    // Availability is asked anew at each call: the same listed panel appears once the player count
    // changes, without a restart of the model.
    m().player_count = 4;
    EXPECT_NE(page_panel(&m(), LM_VIEW_SETTINGS, "input"), nullptr);
    // The replaced list separates the two remaining reasons for null: "nonesuch" is listed but
    // unknown, while "save" is known, as the first check showed, but no longer listed.
    static const char *const kUnknown[] = {"game", "nonesuch", nullptr};
    SystemProfile profile = kSystemProfilePsx;
    profile.dashboard_panels = kUnknown;
    m().profile = &profile;
    EXPECT_EQ(page_panel(&m(), LM_VIEW_DASHBOARD, "nonesuch"), nullptr) << "not in the registry";
    EXPECT_EQ(page_panel(&m(), LM_VIEW_DASHBOARD, "save"), nullptr) << "not listed";
}

} // namespace
