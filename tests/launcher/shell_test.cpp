// The launcher shell's rules that need no window: asset paths, the panel
// registry, event routing with the pixel factor, captures and gamepad
// navigation and the Start button, the navigation row, the body's height,
// PLAY's disabled hints and the left-eliding text fitter.
#include "launcher_backend.h"
#include "launcher_frame.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "shell_assets.h"

#include "model_fixture.h"
#include "pages_fixture.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LauncherAsset, NamesResolveBesideTheProgram)
{
    struct Case {
        const char *base, *name, *expected;
    };
    // Backslashes become slashes and the base may end in a separator or not. A name that starts
    // with a slash, or with a drive letter and a separator, replaces the base; "d:" alone has no
    // separator and is joined like any other name.
    const Case kCases[] = {
        {"/opt/app/", "assets\\img\\pad.tga", "/opt/app/assets/img/pad.tga"},
        {"/opt/app", "assets/fonts/a.ttf", "/opt/app/assets/fonts/a.ttf"},
        {"C:\\Games\\app\\", "assets\\img\\pad.tga", "C:/Games/app/assets/img/pad.tga"},
        {"/opt/app/", "D:\\x\\y.tga", "D:/x/y.tga"},
        {"/opt/app/", "/abs/x.tga", "/abs/x.tga"},
        {"/opt/app/", "d:", "/opt/app/d:"},
        {"/opt/app/", "", "/opt/app/"},
        {"", "rel/x.tga", "rel/x.tga"},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(asset_in(c.base, c.name), c.expected) << c.base << " + " << c.name;
}

TEST(LauncherPanels, TheRegistry)
{
    int rows = 0;
    // The table ends with a row whose name is null, so the loop needs no count.
    for (const LauncherPanel *p = launcher_panels_all(); p->name; ++p)
        ++rows;
    EXPECT_EQ(rows, 12);
    const LauncherPanel *controller = launcher_panel_find("controller");
    ASSERT_NE(controller, nullptr);
    // The pointer difference is the row's index. "controller_config" is also in the table, so
    // comparing just the beginning of a name could return the wrong row.
    EXPECT_EQ(controller - launcher_panels_all(), 1) << "names are compared whole";
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(""), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("hotkeys")->column, 2);
    EXPECT_EQ(launcher_panel_find("controller_config")->view, 2);
    // A zeroed model has no profile. "video" is available without one, but "save" depends on what
    // the profile offers.
    LauncherModel m{};
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("video"), &m));
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("save"), &m)) << "no profile";
    EXPECT_FALSE(launcher_panel_available(nullptr, &m));
    m.profile = &kSystemProfilePsx;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("save"), &m)) << "memory cards";
}

SDL_Event mouse_button(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

TEST(LauncherEvents, ThePixelFactorDividesMousePositions)
{
    SDL_Event e = mouse_button(200, 100);
    launcher_event_to_logical(&e, 2.0f);
    EXPECT_EQ(e.button.x, 100);
    EXPECT_EQ(e.button.y, 50);
    // SDL_Event is a union, so the motion fields are filled in after the type is changed; the
    // button values from above no longer count.
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 30;
    e.motion.y = 40;
    // Relative movement is divided like the position and keeps its sign: -8 becomes -4.
    e.motion.xrel = -8;
    e.motion.yrel = 6;
    launcher_event_to_logical(&e, 2.0f);
    EXPECT_EQ(e.motion.x, 15);
    EXPECT_EQ(e.motion.xrel, -4);
    EXPECT_EQ(e.motion.yrel, 3);
    SDL_Event same = mouse_button(200, 100);
    // A factor of 1 leaves the event as it was.
    launcher_event_to_logical(&same, 1.0f);
    EXPECT_EQ(same.button.x, 200);
}

TEST(LauncherEvents, TheFirstGamepadButtonArmsGamepadNavigation)
{
    LauncherModel m{};
    LauncherEventState s;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    EXPECT_EQ(launcher_route_event(&s, &m, e), LauncherEventRoute::ImGui);
    EXPECT_FALSE(s.pad_nav_armed);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    EXPECT_EQ(launcher_route_event(&s, &m, e), LauncherEventRoute::ImGui);
    EXPECT_TRUE(s.pad_nav_armed);
    // An ordinary key afterwards must not switch gamepad navigation off again.
    e.type = SDL_KEYDOWN;
    launcher_route_event(&s, &m, e);
    EXPECT_TRUE(s.pad_nav_armed) << "for the rest of the run";
}

TEST(LauncherEvents, NothingReachesImGuiDuringACapture)
{
    struct Capture {
        const char *what;
        void (*start)(LauncherModel &);
    };
    const Capture kCaptures[] = {
        {"binding", [](LauncherModel &m) { m.capture.active = 1; }},
        {"hotkey", [](LauncherModel &m) { m.capture.hotkey_active = 1; }},
        {"camera", [](LauncherModel &m) { m.capture.camera_active = 1; }},
    };
    const Uint32 kTypes[] = {SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION, SDL_CONTROLLERBUTTONDOWN,
                             SDL_TEXTINPUT, SDL_QUIT};
    for (const Capture &c : kCaptures) {
        // A new model and state for each capture, so flags set by one cannot hide a failure in the
        // next.
        LauncherModel m{};
        c.start(m);
        LauncherEventState s;
        for (const Uint32 type : kTypes) {
            SDL_Event e{};
            e.type = type;
            // Even the quit event is routed to the capture; it is the state's quit flag, checked
            // after the loop, that carries the close.
            EXPECT_EQ(launcher_route_event(&s, &m, e), LauncherEventRoute::Capture) << c.what << " " << type;
        }
        EXPECT_TRUE(s.quit) << "a close still closes";
        // A gamepad button was among the events, but a press meant for the capture must not arm
        // navigation.
        EXPECT_FALSE(s.pad_nav_armed);
    }
}

TEST(LauncherEvents, ClosingDuringACommitIsDeferred)
{
    LauncherModel m{};
    // A capture is active as well, to show that a running commit takes precedence: the route is
    // ImGui and not Capture.
    m.capture.active = 1;
    LauncherEventState s;
    s.commit_running = true;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(launcher_route_event(&s, &m, e), LauncherEventRoute::ImGui) << "everything to ImGui";
    // The close is remembered apart from quit, so the launcher does not end in the middle of the
    // commit.
    EXPECT_TRUE(s.deferred_quit);
    EXPECT_FALSE(s.quit);
}

TEST(LauncherEvents, TheStartButtonIsNotedForTheFocusShortcut)
{
    struct Case {
        Uint32 type;
        Uint8 button;
        bool capture;
        bool noted;
    };
    // Start is noted when it goes down outside a capture. Its release, another button, or Start
    // pressed as the binding being captured must not move the focus.
    const Case kCases[] = {
        {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START, false, true},
        {SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_START, false, false},
        {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A, false, false},
        {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START, true, false},
    };
    for (const Case &c : kCases) {
        LauncherModel m{};
        m.capture.active = c.capture ? 1 : 0;
        LauncherEventState s;
        SDL_Event e{};
        e.type = c.type;
        e.cbutton.button = c.button;
        launcher_route_event(&s, &m, e);
        EXPECT_EQ(s.pad_start_pressed, c.noted) << c.type << " " << int(c.button) << (c.capture ? " in a capture" : "");
    }
}

TEST(LauncherFrame, TheNavigationRowAndTheBody)
{
    // An empty provider will do, since the Mods button depends on whether the pointer is set.
    const KestalLauncherCModProvider provider{};
    struct Case {
        bool mods;
        uint8_t assist_tools;
        const char *credits;
        std::vector<std::string> buttons;
    };
    // The order of the buttons is fixed whichever are present, and an empty credits text counts as
    // none.
    const Case kCases[] = {
        {false, 0, nullptr, {"Settings"}},
        {true, 0, nullptr, {"Settings", "Mods"}},
        {false, 1, nullptr, {"Settings", "Assist Tools"}},
        {false, 0, "", {"Settings"}},
        {false, 0, "Made by the title's own people.", {"Settings", "Credits"}},
        {true, 1, "x", {"Settings", "Mods", "Assist Tools", "Credits"}},
    };
    for (const Case &c : kCases) {
        LauncherModel m{};
        m.mod_provider = c.mods ? &provider : nullptr;
        m.assist_tools_offered = c.assist_tools;
        m.credits = c.credits;
        EXPECT_EQ(launcher_nav_buttons(&m), c.buttons) << c.buttons.size();
    }
    // The body takes what the other parts leave, with a floor: 600 gives 508, which is 92 less.
    // Taking 92 from 150 would leave 58, and the result is 80 instead.
    EXPECT_EQ(launcher_body_height(300.0f - 150.0f), 80.0f) << "a 300-high window";
    EXPECT_EQ(launcher_body_height(600.0f), 508.0f);
}

class LauncherFrameRecord : public launcher_test::ModelTest {};

TEST_F(LauncherFrameRecord, AssistToolsAreOfferedByTheGameRecordsFlag)
{
    psx_game();
    // Exactly 1 turns the tools on; the value 2 shows that being nonzero is not enough.
    for (const int flag : {0, 1, 2}) {
        info_.assist_flag = flag;
        start();
        EXPECT_EQ(m().assist_tools_offered, flag == 1 ? 1 : 0) << flag;
        EXPECT_EQ(m().credits, nullptr) << "the record has no credits text";
        EXPECT_EQ(m().subtitle, nullptr) << "nor a subtitle";
    }
}

class PlayHints : public launcher_test::ModelTest {};


// Returns 1 just as accept_disc does, so the refusal is carried by ok alone.
int refuse_bios(const char *, KestalLauncherCBiosVerify *out)
{
    out->ok = 0;
    return 1;
}

int accept_disc(const char *, KestalLauncherCDiscVerify *out)
{
    std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00001");
    out->identified = 1;
    out->verdict = 1;
    out->content_ok = 1;
    return 1;
}

// Neither the BIOS nor the disc is usable here, so the hint shows which of the two is named first.
TEST_F(PlayHints, TheBiosComesFirst)
{
    psx_game();
    info_.bios_choice_applies = 1;
    info_.bios_verify = refuse_bios;
    std::snprintf(settings_.bios_path, sizeof settings_.bios_path, "%s", "/no/such/bios.bin");
    start("");
    EXPECT_FALSE(launcher_play_enabled(&m()));
    EXPECT_EQ(launcher_play_disabled_hint(&m()),
              "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
}

// The record leaves bios_choice_applies unset, so the missing disc is what the hint is about.
TEST_F(PlayHints, WithoutAnImage)
{
    psx_game();
    start("");
    EXPECT_FALSE(launcher_play_enabled(&m()));
    EXPECT_EQ(launcher_play_disabled_hint(&m()), "Select a valid Disc first");
}

TEST_F(PlayHints, AnAcceptedDiscPlays)
{
    psx_game();
    info_.disc_verify = accept_disc;
    start();
    EXPECT_TRUE(launcher_play_enabled(&m()));
}

TEST_F(PlayHints, ABiosThatNeedsPreparingKeepsPlayEnabled)
{
    psx_game();
    info_.disc_verify = accept_disc;
    start();
    // Set after start(), so that they replace whatever the model worked out for itself.
    m().bios_ok = 0;
    m().bios_needs_prepare = 1;
    m().offers.bios_choice = 1;
    std::snprintf(m().settings.bios_path, sizeof m().settings.bios_path, "%s", "/retail.bin");
    ASSERT_TRUE(launcher_model_bios_applies(&m()));
    // The two answers differ on purpose: the game cannot start, but PLAY must accept the press
    // that leads to the prompt.
    EXPECT_FALSE(launcher_model_can_launch(&m()));
    EXPECT_TRUE(launcher_play_enabled(&m())) << "a press opens the BIOS prompt instead";
}

// An ImGui frame with the built-in font for the text fitter.
class TextFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_test::create_test_imgui_context(ImVec2(800, 600));
        // The frame stays open for the whole test because the fitter measures with the current
        // font, which NewFrame sets.
        ImGui::NewFrame();
    }
    void TearDown() override
    {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
    // Large enough for every text the tests fit into it; the limits of a small buffer are tested
    // with arrays of their own.
    char out_[64];
};

// False for a UTF-8 continuation byte (10xxxxxx). The end of the string counts as a start, because
// 0 & 0xC0 is 0.
bool valid_utf8_start(const char *s)
{
    return (static_cast<unsigned char>(s[0]) & 0xC0) != 0x80;
}

TEST_F(TextFit, ElideLeftKeepsTheEnd)
{
    EXPECT_STREQ(elide_left("short", 1000.0f, out_, sizeof out_), "short");
    // The ellipsis is the least that is returned for a text that does not fit, even where it is
    // wider than the space given.
    EXPECT_STREQ(elide_left("W", 1.0f, out_, sizeof out_), "\xE2\x80\xA6");
    EXPECT_STREQ(elide_left("/long/path/to/the/game.cue", 0.5f, out_, sizeof out_), "\xE2\x80\xA6");
    const char *path = "/home/player/discs/a/long/path/game.cue";
    // The width is measured from the expected result, so the test relies on no font sizes and also
    // checks that an exact fit is accepted.
    const float width = ImGui::CalcTextSize("\xE2\x80\xA6/path/game.cue").x;
    EXPECT_STREQ(elide_left(path, width, out_, sizeof out_), "\xE2\x80\xA6/path/game.cue");
    EXPECT_STREQ(elide_left(nullptr, 10.0f, out_, sizeof out_), "");
}

TEST_F(TextFit, ElideLeftDropsWholeUtf8Sequences)
{
    // Has two-byte letters alone and in a row of four, so the small steps in width try cuts inside
    // and beside them.
    const char *path = "/d\xC3\xA9j\xC3\xA0/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/jeu.cue";
    const size_t len = std::strlen(path);
    for (float width = 5.0f; width < 200.0f; width += 3.0f) {
        elide_left(path, width, out_, sizeof out_);
        // Wide enough for the whole path: nothing was cut and there is no ellipsis to look for.
        if (std::strcmp(out_, path) == 0)
            continue;
        ASSERT_EQ(std::strncmp(out_, "\xE2\x80\xA6", 3), 0) << width;
        // The text kept begins at index 3, after the three bytes of the ellipsis.
        EXPECT_TRUE(out_[3] == '\0' || valid_utf8_start(out_ + 3)) << width << ": " << out_;
        EXPECT_LE(std::strlen(out_), len + 3);
    }
}

TEST_F(TextFit, ElideLeftIsCutToTheBuffer)
{
    char small[6];
    // The width is ample, so the buffer alone limits the result: five letters and the terminator
    // fill the six bytes, and no ellipsis is added.
    elide_left("abcdefghijklmnopqrstuvwxyz", 10000.0f, small, sizeof small);
    EXPECT_STREQ(small, "abcde");
    elide_left("abcdefghijklmnopqrstuvwxyz", 40.0f, small, sizeof small);
    // Now the width forces a cut: three bytes of ellipsis, two letters from the end and the
    // terminator make six again.
    EXPECT_EQ(std::strlen(small), 5u);
    EXPECT_EQ(std::strncmp(small, "\xE2\x80\xA6", 3), 0);
    // The ellipsis needs four bytes with its terminator, so three hold none of it and the result
    // is empty.
    char tiny[3];
    elide_left("abcdefghijklmnopqrstuvwxyz", 40.0f, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "") << "never half a sequence";
}

TEST_F(TextFit, ElideRightKeepsTheStartAndWholeCharacters)
{
    EXPECT_STREQ(elide_right("short", 1000.0f, out_, sizeof out_), "short");
    EXPECT_STREQ(elide_right("W", 1.0f, out_, sizeof out_), "\xE2\x80\xA6");
    EXPECT_STREQ(elide_right(nullptr, 10.0f, out_, sizeof out_), "");
    const float width = ImGui::CalcTextSize("a_long\xE2\x80\xA6").x;
    EXPECT_STREQ(elide_right("a_long_save_name.srm", width, out_, sizeof out_), "a_long\xE2\x80\xA6");
    const char *name = "\xC3\xA9t\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9_sauvegarde.srm";
    for (float w = 5.0f; w < 200.0f; w += 3.0f) {
        elide_right(name, w, out_, sizeof out_);
        if (std::strcmp(out_, name) == 0)
            continue;
        const size_t n = std::strlen(out_);
        // Needed before n - 3 is used, which would wrap around for a shorter result.
        ASSERT_GE(n, 3u) << w;
        ASSERT_EQ(std::strcmp(out_ + n - 3, "\xE2\x80\xA6"), 0) << w << ": " << out_;
        EXPECT_EQ(std::strncmp(out_, name, n - 3), 0) << "the start kept";
        // The n - 3 bytes before the ellipsis are the part kept, so name + (n - 3) is the first
        // byte dropped and has to start a character. With n equal to 3 nothing was kept.
        EXPECT_TRUE(n == 3 || valid_utf8_start(name + (n - 3))) << w << ": " << out_;
    }
}

} // namespace
