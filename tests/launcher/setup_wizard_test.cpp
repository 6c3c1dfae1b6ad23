// The first-run setup wizard, the setup progress modal, the modal pass with
// its launch-commit gate and the footer's PLAY, drawn in an ImGui context
// of the test's own (no window: the font atlas is built in memory). Buttons
// are pressed as keyboard navigation presses them, by their ImGui identity
// inside their window; what the pages decide by is checked through the
// functions they draw with.
#include "launcher_frame.h"
#include "mod_commit.h"
#include "launcher_modals.h"
#include "setup_wizard.h"
#include "shell_assets.h"

#include "model_fixture.h"
#include "pages_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace launcher_test;

// Fixture that draws the wizard, the modals or the whole window frame by frame with no backend
// behind ImGui. A test first starts a model (verified_disc or psx_game with start), then changes
// m() directly, draws, and reads back window state or model fields. Nothing the pages show changes
// until another frame is drawn, so a check on shown() belongs after a frame.
class Wizard : public ModelTest {
protected:
    void SetUp() override
    {
        create_test_imgui_context(ImVec2(1100, 880));
        theme_ = launcher_theme_by_name(nullptr);
        // The shell record holds a pointer to theme_, not a copy, so theme_ has to be filled in
        // and stay alive while frames are drawn.
        shell_.theme = &theme_;
    }
    void TearDown() override
    {
        // The loop ends only when running drops to 0, so a job that never returns hangs the test
        // here instead of letting its thread outlive the model.
        while (m().job.running) { // let a job of the test end before the model goes
            launcher_model_poll_prepare_disc(&m());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ImGui::DestroyContext();
    }

    // One frame of the wizard, of the modal pass, or of the whole window.
    enum Drawn { WIZARD, MODALS, WINDOW };
    void frame(bool modals = false) { frame_of(modals ? MODALS : WIZARD); }
    void frame_of(Drawn drawn)
    {
        ImGui::NewFrame();
        // The request has to come after NewFrame, because ImGui picks it up at the start of the
        // following frame. Clearing activate_ makes it a single press, not one repeated in each
        // later frame.
        if (activate_)
            ImGui::ActivateItem(activate_);
        activate_ = 0;
        if (drawn == MODALS)
            draw_modals(&m(), shell_);
        else if (drawn == WIZARD)
            draw_setup_wizard_modal(&m(), shell_);
        else
            draw_ui(&m(), shell_, 1100, 880);
        ImGui::Render();
    }
    // Whether the popup was drawn in the last frame.
    static bool shown(const char *popup)
    {
        // ImGui keeps a window record after its popup has closed, so finding the name is not
        // enough; Active tells whether the window was begun in the latest frame.
        ImGuiWindow *w = ImGui::FindWindowByName(popup);
        return w && w->Active;
    }
    // Presses the button in the popup as keyboard navigation would: asked
    // for in one frame, pressed in the next.
    void press(const char *popup, const char *label, bool modals = false)
    {
        // The window must have been drawn before, or there is no ID to build on. The ASSERT
        // returns from press alone, so the calling test runs on after a failure.
        ImGuiWindow *w = ImGui::FindWindowByName(popup);
        ASSERT_NE(w, nullptr) << popup;
        // This hash matches the button's own ID as long as the page draws it directly in the
        // window with no pushed ID around it. The whole label is hashed, including any part after
        // "##", as in "Next##tc_next".
        activate_ = ImHashStr(label, 0, w->ID);
        frame(modals);
        frame(modals);
    }

    // A PlayStation game whose disc is picked and verified.
    void verified_disc()
    {
        psx_game();
        info_.bios_choice_applies = 1;
        // Accepts whatever path it is given, so no real disc image is needed. It captures nothing,
        // which lets it convert to the plain function pointer the record takes.
        info_.disc_verify = [](const char *, KestalLauncherCDiscVerify *v) {
            v->identified = 1;
            v->verdict = 1;
            v->content_ok = 1;
            return 1;
        };
        start();
    }

    LauncherTheme theme_;
    LauncherShell shell_; // the shell's record the pages are handed
    // ID of the item to press in the next frame; 0 means no press is wanted.
    ImGuiID activate_ = 0;
};

TEST_F(Wizard, ConsoleFamilies)
{
    struct Case {
        const char *name;
        SetupFamily family;
    };
    // The near misses matter most: "NES" is the tail of "SNES" and "Game Boy" the head of "Game
    // Boy Advance", yet both must come out as SETUP_OTHER. An empty or null name does too.
    const Case kCases[] = {
        {"Sony PlayStation", SETUP_PS1}, {"psx", SETUP_PS1},     {"PS1 port", SETUP_PS1},
        {"Game Boy Advance", SETUP_GBA}, {"gba", SETUP_GBA},     {"Super Nintendo", SETUP_SNES},
        {"snes", SETUP_SNES},            {"NES", SETUP_OTHER},   {"", SETUP_OTHER},
        {nullptr, SETUP_OTHER},          {"Game Boy", SETUP_OTHER},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(setup_family(c.name), c.family) << (c.name ? c.name : "null");
}

TEST_F(Wizard, WarningStatuses)
{
    struct Case {
        const char *status;
        bool warning;
    };
    // The markers are case-sensitive: "WARNING:" counts and "warning:" does not, while both "DO
    // NOT" and "Do not" do. A null status is simply no warning.
    const Case kCases[] = {
        {"WARNING: the pack is old", true}, {"Building \xE2\x80\x94 DO NOT unplug", true},
        {"Do not close the window", true},  {"Downloading portable cmake/clang\xE2\x80\xA6 40%", false},
        {"warning: lower case", false},     {nullptr, false},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(setup_status_is_warning(c.status), c.warning) << (c.status ? c.status : "null");
}

// True for a byte that begins a UTF-8 character. Continuation bytes have the form 10xxxxxx: 0xA9 &
// 0xC0 is 0x80, so it is refused, while 0xC3 & 0xC0 is 0xC0 and passes.
bool starts_sequence(unsigned char c)
{
    return (c & 0xC0) != 0x80;
}

TEST_F(Wizard, ALongStatusIsCutToTwoLinesWithoutSplittingACharacter)
{
    // Text can be measured only once a frame has begun, since NewFrame sets the current font.
    ImGui::NewFrame();
    const float line = ImGui::GetTextLineHeight();
    // Two lines plus one pixel of slack, so that a two-line text is not refused over rounding.
    const float max = 2.0f * line + 1.0f;
    std::string status;
    // Each round adds characters of two, one, three and one bytes, seven bytes in all, so cuts at
    // different widths can land beside sequences of every length used here.
    for (int i = 0; i < 30; ++i)
        status += "\xC3\xA9t\xE2\x82\xAC ";
    // Forty widths, from 120 to 393 in steps of 7, move the cut point through the text.
    for (float width = 120.0f; width < 400.0f; width += 7.0f) {
        // Makes sure the text really is too tall at this width; otherwise the checks below would
        // expect an ellipsis on a text that needs none.
        ASSERT_GT(ImGui::CalcTextSize(status.c_str(), nullptr, false, width).y, max) << "three lines or more";
        const std::string cut = setup_status_fit(status.c_str(), width, max);
        // The ellipsis takes three bytes. A shorter result would make size() - 3 wrap around and
        // substr throw.
        ASSERT_GE(cut.size(), 3u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6") << width;
        EXPECT_LE(ImGui::CalcTextSize(cut.c_str(), nullptr, false, width).y, max) << width;
        const std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(status.compare(0, kept.size(), kept), 0) << "a prefix";
        // Looks at the first byte that was dropped: if it starts a character, the cut fell between
        // two characters.
        EXPECT_TRUE(kept.size() == status.size() || starts_sequence(status[kept.size()])) << width;
    }
    EXPECT_EQ(setup_status_fit("Working", 300.0f, max), "Working") << "a short status stays whole";
    ImGui::EndFrame();
}

TEST_F(Wizard, TheProgressTitleAndBar)
{
    psx_game();
    start();
    // A negative progress stands for an unknown amount, and the bar then follows pulse. From 0
    // upwards the progress itself is used, as 0.75 is below.
    m().job.progress = -1.0f;
    m().job.pulse = 0.3f;
    EXPECT_FLOAT_EQ(setup_progress_fraction(&m()), 0.3f);
    m().job.progress = 0.75f;
    EXPECT_FLOAT_EQ(setup_progress_fraction(&m()), 0.75f);
    // The title falls back in steps: the job's own title, then prepare_label, then "Setup". The
    // test fills them in from the last resort to the first choice.
    m().job.title[0] = '\0';
    m().setup.prepare_label = nullptr;
    EXPECT_STREQ(setup_progress_title(&m()), "Setup");
    m().setup.prepare_label = "Generate & rebuild\xE2\x80\xA6";
    EXPECT_STREQ(setup_progress_title(&m()), "Generate & rebuild\xE2\x80\xA6");
    std::snprintf(m().job.title, sizeof m().job.title, "Installing build tools");
    EXPECT_STREQ(setup_progress_title(&m()), "Installing build tools");
}

TEST_F(Wizard, TheBiosRow)
{
    verified_disc();
    ASSERT_TRUE(launcher_model_bios_applies(&m()));
    SetupBiosRow row = setup_bios_row(&m());
    // An empty bios_path means the bundled OpenBIOS for a PlayStation game, so the row shows that
    // name and has nothing to switch to.
    EXPECT_EQ(row.path, "OpenBIOS");
    EXPECT_FALSE(row.use_openbios);
    EXPECT_STREQ(row.use_openbios_tip, "OpenBIOS is already selected.");
    std::snprintf(m().settings.bios_path, sizeof m().settings.bios_path, "/bios/scph.bin");
    row = setup_bios_row(&m());
    EXPECT_EQ(row.path, "/bios/scph.bin");
    EXPECT_TRUE(row.use_openbios);
    EXPECT_STREQ(row.use_openbios_tip, "Switch to bundled OpenBIOS (no rebuild).");
    // The row is worked out from the model at each call, so changing the platform name after start
    // is enough. The same empty path now reads as no selection, in the dim colour.
    m().platform_name = "Game Boy Advance";
    m().settings.bios_path[0] = '\0';
    row = setup_bios_row(&m());
    EXPECT_EQ(row.path, "(none selected)");
    EXPECT_EQ(row.path_colour, LT_DIM_TEXT);
    EXPECT_FALSE(row.use_openbios);
}

TEST_F(Wizard, TheTrackImageWarning)
{
    psx_game();
    struct Case {
        const char *file;
        const char *extension; // null: no warning
    };
    // The extension is recognised in either case but quoted as the file spells it, so "GAME.IMG"
    // must give "(.IMG)".
    const Case kCases[] = {{"Game (Track 1).bin", ".bin"}, {"GAME.IMG", ".IMG"}, {"game.cue", nullptr},
                           {"game.chd", nullptr}};
    for (const Case &c : kCases) {
        write_text(dir_ / c.file, "x");
        // The model is started anew on each file, so a warning from the previous case cannot carry
        // over.
        start((dir_ / c.file).c_str());
        const std::string warning = setup_track_warning(&m());
        if (c.extension)
            EXPECT_NE(warning.find(std::string("track image (") + c.extension + ")"), std::string::npos) << warning;
        else
            EXPECT_EQ(warning, "") << c.file;
    }
}

TEST_F(Wizard, ADiscSetAndFindOtherDiscs)
{
    psx_game();
    // Nothing is written under "shipped", so the record's own paths lead to no file and a disc can
    // become ready only through the files in "mine".
    const std::string d1 = (dir_ / "shipped/a.cue").string(), d2 = (dir_ / "shipped/b.cue").string();
    const KestalLauncherCDisc discs[] = {{0, nullptr, d1.c_str()}, {0, nullptr, d2.c_str()}};
    info_.discs = discs;
    info_.disc_count = 2;
    write_text(dir_ / "mine/Game (Disc 1).cue", "x");
    write_text(dir_ / "mine/Game (Disc 2).cue", "x");
    start((dir_ / "mine/Game (Disc 1).cue").c_str());
    m().wizard.open = 1;
    // One of the two discs is ready, the picked one, which is why the count has the warning
    // colour. The search then finds "Game (Disc 2).cue" beside it and the colour turns to LT_GOOD.
    EXPECT_EQ(launcher_model_discs_ready_count(&m()), 1);
    EXPECT_EQ(setup_disc_count_colour(&m()), LT_WARNING);
    frame();
    ASSERT_TRUE(shown("First-run setup"));
    press("First-run setup", "Find other discs");
    EXPECT_STREQ(m().job.status, "Located 1 more disc image(s).");
    EXPECT_EQ(setup_disc_count_colour(&m()), LT_GOOD);
}

TEST_F(Wizard, AutoFinishClosesOnTheFirstPossibleFrameUnlessRestarting)
{
    // Both passes meet the same conditions for finishing and differ in pending_action alone, so a
    // wizard left open in the second pass is due to the waiting restart.
    for (const int action : {LM_ACTION_NONE, LM_ACTION_RESTART}) {
        verified_disc();
        m().offers.setup_hooks = 1;
        m().setup.setup_required = 1;
        m().job.result_ready = 1;
        m().wizard.open = 1;
        m().wizard.page = 1;
        m().pending_action = action;
        // Without this check a wizard that stayed open could just mean that setup was not ready to
        // finish.
        ASSERT_TRUE(launcher_model_can_finish_setup(&m()));
        frame();
        EXPECT_EQ(m().wizard.open, action == LM_ACTION_RESTART ? 1 : 0) << action;
    }
}

TEST_F(Wizard, QuitOnEitherPageClosesTheLauncher)
{
    for (const int page : {0, 1}) {
        verified_disc();
        m().offers.setup_hooks = 1;
        m().setup.offers_toolchain = 1;
        m().wizard.open = 1;
        m().wizard.page = page;
        // Draws the page once so that the window exists and press can find its ID.
        frame();
        press("First-run setup", "Quit");
        EXPECT_EQ(m().pending_action, LM_ACTION_CLOSE) << page;
    }
}

// Lets the test decide when the job ends. It is global because the hook is a plain function, and
// atomic because the job reads it on another thread while the test draws frames.
std::atomic<bool> g_release{false};

int slow_toolchain(int, const char *, char *, size_t, KestalProgressFn, void *)
{
    while (!g_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

TEST_F(Wizard, NextStartsTheToolchainJobAndShowsItsProgressAtOnce)
{
    verified_disc();
    toolchain_page(slow_toolchain);
    // Reset before the press, since the global keeps its value when the test is repeated in one
    // process.
    g_release = false;
    frame();
    ASSERT_TRUE(shown("First-run setup"));
    press("First-run setup", "Next##tc_next");
    // Expectations, not assertions, stand between the press and the release: returning early here
    // would leave the job waiting for g_release and TearDown waiting for the job.
    EXPECT_TRUE(m().job.running);
    EXPECT_TRUE(shown("Setup progress")) << "in the same frame";
    g_release = true;
    // No poll is called here; the frames alone must carry the job to its end, as in the running
    // launcher.
    while (m().job.running)
        frame();
    // One more frame after the job, in which the wizard can be drawn again in place of the
    // progress popup.
    frame();
    EXPECT_TRUE(shown("First-run setup"));
    EXPECT_EQ(m().wizard.page, 1) << "on to the media page";
}

TEST_F(Wizard, TheFinishButtonSaysWhatIsMissing)
{
    verified_disc();
    // The hints have an order: the missing disc is named before the BIOS is looked at.
    m().rom_selected = 0;
    EXPECT_STREQ(setup_finish_hint(&m()), "Select a Disc first");
    m().rom_selected = 1;
    m().bios_ok = 0;
    EXPECT_STREQ(setup_finish_hint(&m()), "BIOS check required");
    // bios_ok is still 0; the extra flag swaps the general hint for one that tells the player what
    // to do about this BIOS.
    m().bios_needs_prepare = 1;
    EXPECT_STREQ(setup_finish_hint(&m()), "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
}

// ---- The modal pass ----

TEST_F(Wizard, TheBiosDialogsWithoutCodeGeneration)
{
    verified_disc();
    ASSERT_TRUE(m().rom_selected);
    const BiosGenerateButton b = bios_generate_button_state(&m());
    EXPECT_FALSE(b.enabled) << "a disc is loaded, but there are no hooks";
    ASSERT_NE(b.hint, nullptr);
    // rfind with position 0 tests for a prefix, so the hint may go on after its first line.
    EXPECT_EQ(std::string(b.hint).rfind("Generate is unavailable (project/SDK not found).\n", 0), 0u) << b.hint;
    EXPECT_STREQ(bios_selection_text(&m()), "Current selection: OpenBIOS");
    // Adding this hook is all it takes to enable the button; the disc and BIOS stay as they were.
    m().setup.prepare_disc = [](const char *, char *, size_t, char *, size_t) { return 0; };
    EXPECT_TRUE(bios_generate_button_state(&m()).enabled);
    m().rom_selected = 0;
    EXPECT_STREQ(bios_generate_button_state(&m()).hint, "Select a disc image first");
}

TEST_F(Wizard, UseOpenBiosInSwitchBiosDismissesAndSelectsIt)
{
    verified_disc();
    std::snprintf(m().settings.bios_path, sizeof m().settings.bios_path, "%s", (dir_ / "old.bin").c_str());
    // The proposed path differs from the stored one, so the empty path at the end shows that the
    // button took neither of them.
    std::snprintf(m().bios_proposed, sizeof m().bios_proposed, "%s", (dir_ / "new.bin").c_str());
    m().wizard.regen_confirm = 1;
    frame(true);
    ASSERT_TRUE(shown("Switch BIOS?"));
    press("Switch BIOS?", "Use OpenBIOS", true);
    EXPECT_EQ(m().wizard.regen_confirm, 0);
    EXPECT_STREQ(m().settings.bios_path, "");
    // The popup was still begun in the frame that handled the press, so its absence shows one
    // frame later.
    frame(true);
    EXPECT_FALSE(shown("Switch BIOS?"));
}

TEST_F(Wizard, TheSkipConfirmationNamesWhatBringsTheLauncherBack)
{
    const std::string text = kSkipLauncherText;
    EXPECT_NE(text.find("--launcher"), std::string::npos);
    EXPECT_NE(text.find("skip_launcher"), std::string::npos);
    EXPECT_NE(text.find("settings.toml"), std::string::npos);
    // Guards against the text sending the player to a file of another name for the setting.
    EXPECT_EQ(text.find("config.ini"), std::string::npos);
}

TEST_F(Wizard, ConfirmationsOpenWhileTheirFlagIsSetAndCloseByTheirButtons)
{
    verified_disc();
    m().has_defaults = 1;
    m().confirm_restore_defaults = 1;
    frame(true);
    ASSERT_TRUE(shown("Restore default settings?"));
    // Cancel must clear the flag as well as close the popup, because a flag left set would open it
    // again in the next frame.
    press("Restore default settings?", "Cancel", true);
    EXPECT_EQ(m().confirm_restore_defaults, 0);
    frame(true);
    EXPECT_FALSE(shown("Restore default settings?"));
    m().confirm_skip_launcher = 1;
    frame(true);
    press("Skip the launcher on boot?", "Skip on Boot", true);
    EXPECT_EQ(m().confirm_skip_launcher, 0);
    EXPECT_EQ(m().settings.skip_launcher, 1);
}

TEST_F(Wizard, WhileALaunchCommitRunsTheModalPassDrawsNothing)
{
    verified_disc();
    m().wizard.open = 0;
    m().has_defaults = 1;
    struct Case {
        const char *popup;
        void (*raise)(LauncherModel &);
    };
    // Each entry raises one popup through its own model flag, so the gate is tested for all four
    // separately.
    const Case kCases[] = {
        {"Restore default settings?", [](LauncherModel &lm) { lm.confirm_restore_defaults = 1; }},
        {"Skip the launcher on boot?", [](LauncherModel &lm) { lm.confirm_skip_launcher = 1; }},
        {"BIOS not ready to Play", [](LauncherModel &lm) { lm.wizard.bios_play_prompt = 1; }},
        {"First-run setup", [](LauncherModel &lm) { lm.wizard.open = 1; }},
    };
    LauncherModPreparation commit;
    for (const Case &c : kCases) {
        c.raise(m());
        commit.running = true;
        shell_.launch_commit = &commit;
        frame(true);
        // A second frame rules out a popup that is merely one frame late in opening.
        frame(true);
        EXPECT_FALSE(shown(c.popup)) << c.popup << " during the commit";
        commit.running = false;
        // The flag was left set during the commit, so the popup is put off and not lost: one frame
        // after the commit it appears.
        frame(true);
        EXPECT_TRUE(shown(c.popup)) << c.popup << " once the commit ended";
        // The pointer leads to a local of this test and is taken back before that local goes away.
        // The last frame then closes the popup, so the next case starts with none open.
        shell_.launch_commit = nullptr;
        m().confirm_restore_defaults = m().confirm_skip_launcher = m().wizard.bios_play_prompt = m().wizard.open = 0;
        frame(true);
    }
}

// Adds nothing to the fixture; it puts the footer's tests in a suite of their own.
class LauncherFooter : public Wizard {};

TEST_F(LauncherFooter, PlayWithARetailBiosThatNeedsPreparingOpensTheBiosPrompt)
{
    verified_disc();
    m().wizard.open = 0;
    m().bios_ok = 0;
    m().bios_needs_prepare = 1;
    // A path that is not empty means a BIOS other than OpenBIOS, the case in which preparing is
    // needed.
    lm_copy(m().settings.bios_path, "/retail.bin");
    ASSERT_TRUE(launcher_model_bios_applies(&m()));
    frame_of(WINDOW);
    ASSERT_TRUE(launcher_play_enabled(&m())) << "PLAY stays enabled";
    EXPECT_FALSE(shown("BIOS not ready to Play"));
    // press() draws the wizard or the modals alone, but PLAY is in the main window, so the request
    // is made by hand and the two frames draw the whole window.
    activate_ = ImHashStr("##play", 0, ImGui::FindWindowByName("##launcher")->ID);
    frame_of(WINDOW);
    frame_of(WINDOW);
    EXPECT_EQ(m().wizard.bios_play_prompt, 1);
    EXPECT_TRUE(shown("BIOS not ready to Play"));
    EXPECT_EQ(m().pending_action, LM_ACTION_NONE) << "the game does not start";
}

TEST_F(LauncherFooter, TheFocusShortcutMovesFocusToPlay)
{
    verified_disc();
    m().wizard.open = 0;
    ImGuiIO &io = ImGui::GetIO();
    constexpr int kBackspace = 42;
    // No platform backend fills the key map here, so the test ties Backspace to a slot in KeysDown
    // itself and uses the same slot below.
    io.KeyMap[ImGuiKey_Backspace] = kBackspace;
    frame_of(WINDOW);
    frame_of(WINDOW); // PLAY, the default focus, has taken the focus
    ImGuiWindow *window = ImGui::FindWindowByName("##launcher");
    const ImGuiID play = ImHashStr("##play", 0, window->ID), settings = ImHashStr("Settings", 0, window->ID);
    struct Case {
        const char *what;
        bool start, backspace, popup, focused;
    };
    // The first case is the control: focus must stay on the navigation row when nothing is
    // pressed. The last shows that an open popup keeps the shortcut from acting.
    const Case kCases[] = {
        {"nothing pressed", false, false, false, false},
        {"the gamepad's Start", true, false, false, true},
        {"Backspace", false, true, false, true},
        {"Start under an open popup", true, false, true, false},
    };
    for (const Case &c : kCases) {
        // Put back for every case, or focus left on PLAY by the case before would look like a
        // success.
        ImGui::SetFocusID(settings, window); // focus starts on the navigation row
        m().confirm_skip_launcher = c.popup ? 1 : 0;
        // This frame lets ImGui see the previous key released, so that the next one counts as a
        // new press, and gives the popup time to open before Start arrives.
        frame_of(WINDOW);
        shell_.pad_start_pressed = c.start;
        io.KeysDown[kBackspace] = c.backspace;
        frame_of(WINDOW);
        shell_.pad_start_pressed = false;
        io.KeysDown[kBackspace] = false;
        EXPECT_EQ(GImGui->NavId == play, c.focused) << c.what;
        m().confirm_skip_launcher = 0;
    }
}

class LauncherHeader : public Wizard {
protected:
    void TearDown() override
    {
        shell_.images = LauncherImages{};
        Wizard::TearDown();
    }
    // The vertices the launcher window itself drew (the header and footer;
    // the body has a window of its own).
    int header_vertices()
    {
        frame_of(WINDOW);
        return ImGui::FindWindowByName("##launcher")->DrawList->VtxBuffer.Size;
    }
};

TEST_F(LauncherHeader, TheSubtitleShowsUnderTheTitleUnlessAWordmarkDoes)
{
    verified_disc();
    m().wizard.open = 0;
    const int plain = header_vertices();
    m().subtitle = "";
    EXPECT_EQ(header_vertices(), plain) << "an empty subtitle";
    m().subtitle = "Sub";
    EXPECT_EQ(header_vertices(), plain + 3 * 4) << "three letters of four vertices";
    shell_.images.wordmark = {7, 240, 20};
    // Taken while the subtitle is still "Sub". An equal count without a subtitle proves that the
    // text was not drawn beside the wordmark.
    const int wordmark = header_vertices();
    m().subtitle = nullptr;
    EXPECT_EQ(header_vertices(), wordmark) << "the wordmark takes the subtitle's place";
}

} // namespace
