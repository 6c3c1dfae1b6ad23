// The PS1 in-game menu provider against a recording fake host table: when
// it attaches, the menu it builds, the events it takes and lets pass, its
// items' rules, the pause, the relaunch asked for on closing after a change
// that needs one, the two-press quit, absent host callbacks, and drawing
// in its own ImGui context over an OpenGL window. A stress run has one
// thread send events while another draws and feeds input.
#include "gl_fixture.h"

#include "launcher_records.h"
#include "runtime_ui_psx.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The recording host ----

struct FakeHost {
    // Two discs with the first mounted, so a fresh host gets the Disc section and one step to the
    // right reaches disc 2.
    int discs = 2, mounted = 1;
    bool netplay = false;
    // What set_paused(1) answers; 0 means the host refuses and the game runs on.
    int pause_result = 1;
    // 0 for an inserted disc; the insert test also uses 3 and -1, each with its own status text.
    int insert_result = 0;
    // What video_apply answers; bit 0x1 makes the menu ask for a relaunch when it closes.
    uint32_t apply_result = 0;
    bool vrr = true;
    bool vsync_mod = false;
    // The tests count on the renderer starting at 1, OpenGL, so that one step to the left gives 0,
    // Software.
    PsxHostVideoSettings video{0, 0, 1, 1, 2, 0, 0, 1000, 1};
    // Calls in the order they came. Most tests compare the whole list, so an extra call fails them
    // as much as a missing one.
    std::vector<std::string> calls;
    std::vector<PsxHostVideoSettings> applied;
};
// Global because the host table holds plain function pointers with no place for a test's state.
// SetUp resets it, so nothing leaks from one test to the next.
FakeHost s_host;

void call(const std::string &what)
{
    s_host.calls.push_back(what);
}

int feature_count(void *)
{
    return 1;
}
int feature_get(void *, int, KestalLauncherCModFeature *out)
{
    // One feature, switched on, whose vsync_off follows s_host.vsync_mod at the moment it is asked
    // for.
    out->enabled = 1;
    out->vsync_off = s_host.vsync_mod ? 1 : 0;
    return 1;
}
// Has static storage, so the pointer launcher_game_info hands out stays valid for the whole run.
KestalLauncherCModProvider s_mods = [] {
    KestalLauncherCModProvider p{};
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    return p;
}();

// Builds the table from lambdas without captures, which convert to function pointers. They read
// s_host when called, so a test can change the host's answers after taking the table.
PsxMenuHost full_host()
{
    // Zeroed first, so default_selection is 0 and callbacks not filled in below are null.
    PsxMenuHost h{};
    h.version = PSX_MENU_HOST_VERSION;
    h.set_paused = [](int paused) {
        call("set_paused " + std::to_string(paused));
        // Only a pause can be refused; resuming answers 1 whatever pause_result says.
        return paused ? s_host.pause_result : 1;
    };
    h.netplay_active = [] { return s_host.netplay ? 1 : 0; };
    h.video_get = [](PsxHostVideoSettings *out) { *out = s_host.video; };
    // Records the request but leaves s_host.video as it is, so video_get goes on giving the old
    // settings. What the menu shows after a change is thus its own state.
    h.video_apply = [](const PsxHostVideoSettings *r) {
        s_host.applied.push_back(*r);
        return s_host.apply_result;
    };
    // The tests meet two kinds: 0 for quitting and 2 for a relaunch.
    h.request_exit = [](int kind) { call("request_exit " + std::to_string(kind)); };
    h.disc_count = [] { return s_host.discs; };
    h.disc_mounted = [] { return s_host.mounted; };
    h.disc_insert = [](int disc) {
        call("disc_insert " + std::to_string(disc));
        return s_host.insert_result;
    };
    h.launcher_game_info = [](KestalLauncherCGameInfo *info) {
        // Static, because the pointer stored in info is used after this call returns.
        static const char *const labels[] = {"Software", "OpenGL"};
        info->renderer_labels = labels;
        info->renderer_label_count = 2;
        info->offers_variable_refresh = s_host.vrr ? 1 : 0;
        info->mod_provider = &s_mods;
    };
    return h;
}

const PsxMenuProvider *provider()
{
    return kestal_ui_psx_menu_provider();
}

// An SDL event with only the fields set here; the rest is zero. A key up needs type given, as it
// defaults to a key down.
SDL_Event key(SDL_Keycode sym, bool repeat = false, uint16_t mod = 0, uint32_t type = SDL_KEYDOWN)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event button(int b, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}

// One provider serves the whole process, so each test has to leave it detached for the next.
class PsxMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the table is made, so every test begins with the defaults in FakeHost.
        s_host = FakeHost{};
        host_ = full_host();
    }
    // Also runs after tests that never attached or have already detached, so detach has to put up
    // with both.
    void TearDown() override { provider()->detach(nullptr); }

    bool attach(const PsxMenuHost *host) { return provider()->attach(nullptr, nullptr, nullptr, host) != 0; }
    // 1 when the menu took the event, 0 when it is left to the game.
    static int event(const SDL_Event &e) { return provider()->event(nullptr, &e); }
    static bool open() { return provider()->is_open(nullptr) != 0; }
    // Null until an attach succeeds and again after detach, so the helpers below may only be used
    // in between.
    static KestalRuntimeUi *ui() { return kui_psx::model(); }

    // Returns null for a key the menu lacks. The tests pass keys they expect to exist and use the
    // result directly.
    static const KestalRuntimeUiItem *find(const char *key)
    {
        for (uint64_t i = 0; i < ui()->config.item_count; ++i)
            if (std::strcmp(ui()->config.items[i].key, key) == 0)
                return &ui()->config.items[i];
        return nullptr;
    }
    static int value(const char *key)
    {
        // A value no item has, so a read that fails can't be mistaken for a real one.
        int v = -99;
        EXPECT_EQ(kestal_runtime_ui_current_value(ui(), find(key), &v), 1) << key;
        return v;
    }
    static bool enabled(const char *key) { return kestal_runtime_ui_item_enabled(ui(), find(key)) != 0; }
    // Sends navigation codes straight to the menu, past the SDL mapping that event() goes through.
    // Each code is a full press.
    static void press(std::initializer_list<int> codes)
    {
        for (int code : codes)
            kestal_ui_psx_menu_input(code);
    }
    static std::vector<std::string> sections()
    {
        // Copied into strings, so the comparison is of text and not of pointers.
        return std::vector<std::string>(ui()->sections, ui()->sections + ui()->section_count);
    }

    PsxMenuHost host_{};
};

constexpr int kBack = KESTAL_RUNTIME_UI_IN_BACK, kUp = KESTAL_RUNTIME_UI_IN_UP, kDown = KESTAL_RUNTIME_UI_IN_DOWN,
              kRight = KESTAL_RUNTIME_UI_IN_RIGHT, kAccept = KESTAL_RUNTIME_UI_IN_ACCEPT,
              kMenu = KESTAL_RUNTIME_UI_IN_MENU;

// ---- Attaching ----

TEST_F(PsxMenu, ItAttachesOnlyToAHostOfItsVersionAndAsDefaultMenuOnlyWithSeveralDiscs)
{
    EXPECT_EQ(provider()->version, 2u);
    EXPECT_STREQ(provider()->name, "kestal-ui");
    EXPECT_FALSE(attach(nullptr));
    PsxMenuHost other = host_;
    // Same table with another version number, so the version alone is what turns it away.
    other.version = 1;
    EXPECT_FALSE(attach(&other));
    PsxMenuHost as_default = host_;
    // Offered as the default menu, it is refused when the game has no discs to choose from; a
    // missing disc_count callback counts the same.
    as_default.default_selection = 1;
    s_host.discs = 0;
    EXPECT_FALSE(attach(&as_default)) << "a single-disc game";
    as_default.disc_count = nullptr;
    EXPECT_FALSE(attach(&as_default)) << "no disc count";
    // The refused attaches left no menu behind.
    EXPECT_EQ(ui(), nullptr);
    // host_ has default_selection 0, so the disc count no longer decides; it only leaves out the
    // Disc section.
    EXPECT_TRUE(attach(&host_)) << "chosen by a mod, a single-disc game gets the menu";
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "System", "Graphics"}));
    EXPECT_FALSE(open());
    s_host.discs = 2;
    as_default = host_;
    as_default.default_selection = 1;
    // Attaches over the menu already attached, without a detach between; the sections are built
    // anew and now end with Disc.
    EXPECT_TRUE(attach(&as_default));
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "System", "Graphics", "Disc"}));
    EXPECT_STREQ(ui()->config.title, "Game menu");
}

TEST_F(PsxMenu, TheVsyncChoicesFollowTheHost)
{
    for (bool vrr : {true, false}) {
        // The host is asked at attach time, so each pass attaches again to pick up the changed
        // answer.
        s_host.vrr = vrr;
        ASSERT_TRUE(attach(&host_));
        EXPECT_EQ(find("graphics.vsync")->choice_count, vrr ? 4u : 3u);
        EXPECT_EQ(find("graphics.renderer")->choice_count, 2u);
        EXPECT_STREQ(find("graphics.renderer")->choices[1], "OpenGL");
    }
    // Set before attaching; the item stays in the menu but can't be changed.
    s_host.vsync_mod = true;
    ASSERT_TRUE(attach(&host_));
    EXPECT_FALSE(enabled("graphics.vsync")) << "a mod forces vsync";
}

TEST_F(PsxMenu, OpeningShowsTheMountedDiscAndStartsOnDisplay)
{
    s_host.mounted = 2;
    ASSERT_TRUE(attach(&host_));
    press({kMenu});
    ASSERT_TRUE(open());
    EXPECT_STREQ(ui()->config.subtitle, "Mounted: Disc 2");
    EXPECT_EQ(value("media.disc"), 2);
    EXPECT_EQ(ui()->section, 0u);
    EXPECT_EQ(ui()->in_section, 0u);
    EXPECT_EQ(s_host.calls, std::vector<std::string>{"set_paused 1"}) << "paused in the menu";
    // The second press closes the menu and resumes the game, which had been paused by the first.
    press({kMenu});
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"set_paused 1", "set_paused 0"}));
}

// ---- Events ----

TEST_F(PsxMenu, BackWithTheLeftStickTogglesOncePerPress)
{
    ASSERT_TRUE(attach(&host_));
    const int BACK = SDL_CONTROLLER_BUTTON_BACK, L3 = SDL_CONTROLLER_BUTTON_LEFTSTICK;
    // Back alone passes to the game, yet the provider has to remember it is held: the stick's
    // press that follows completes the pair.
    EXPECT_EQ(event(button(BACK, true)), 0) << "closed: the game's";
    EXPECT_EQ(event(button(L3, true)), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(event(button(L3, false)), 1);
    EXPECT_TRUE(open());
    // Back was never released, so pressing the stick again is enough, and this time it closes the
    // menu.
    EXPECT_EQ(event(button(L3, true)), 1) << "pressed again while Back stays held";
    EXPECT_FALSE(open());
    // The menu is closed by now, so both releases go to the game.
    EXPECT_EQ(event(button(L3, false)), 0);
    EXPECT_EQ(event(button(BACK, false)), 0);
    // With Back up, the same press that toggled before does nothing.
    EXPECT_EQ(event(button(L3, true)), 0) << "the stick alone";
    EXPECT_FALSE(open());
    EXPECT_EQ(event(button(L3, false)), 0);
}

TEST_F(PsxMenu, F10WithoutRepeatAndCtrlLToggle)
{
    ASSERT_TRUE(attach(&host_));
    // A repeat comes from a key already held down; acting on it would make the menu flicker open
    // and closed.
    EXPECT_EQ(event(key(SDLK_F10, true)), 0);
    EXPECT_FALSE(open());
    EXPECT_EQ(event(key(SDLK_l)), 0) << "L alone is the game's";
    EXPECT_EQ(event(key(SDLK_l, false, KMOD_LCTRL)), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(event(key(SDLK_F10, true)), 1) << "open: taken, no toggle";
    EXPECT_TRUE(open());
    EXPECT_EQ(event(key(SDLK_F10)), 1);
    EXPECT_FALSE(open());
}

TEST_F(PsxMenu, ClosedTheEventsAreTheGamesOpenTheMenusOwn)
{
    ASSERT_TRUE(attach(&host_));
    SDL_Event motion{}, wheel{}, text{}, axis{}, quit{};
    motion.type = SDL_MOUSEMOTION;
    wheel.type = SDL_MOUSEWHEEL;
    text.type = SDL_TEXTINPUT;
    axis.type = SDL_CONTROLLERAXISMOTION;
    quit.type = SDL_QUIT;
    // Each event with the answer expected from a closed and from an open menu. Mouse motion and
    // quit pass through in both states.
    const struct {
        const char *name;
        SDL_Event e;
        int closed, open;
    } cases[] = {
        {"key", key(SDLK_a), 0, 1},
        {"key up", key(SDLK_a, false, 0, SDL_KEYUP), 0, 1},
        {"button", button(SDL_CONTROLLER_BUTTON_A, true), 0, 1},
        {"button up", button(SDL_CONTROLLER_BUTTON_A, false), 0, 1},
        {"mouse motion", motion, 0, 0},
        {"wheel", wheel, 0, 1},
        {"text", text, 0, 1},
        {"axis", axis, 0, 1},
        {"quit", quit, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(event(c.e), c.closed);
        press({kMenu});
        // Sent again right after the menu opens, so the same event meets both states.
        EXPECT_EQ(event(c.e), c.open);
        // An event may itself have closed the menu; pressing Menu then would open it for the next
        // case.
        if (open())
            press({kMenu});
    }
}

TEST_F(PsxMenu, KeysAndButtonsNavigateTheOpenMenu)
{
    ASSERT_TRUE(attach(&host_));
    press({kMenu});
    // The keyboard and the pad each move down once, from Display to section 2, so both have to
    // reach the same menu.
    event(key(SDLK_DOWN));
    event(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true));
    EXPECT_EQ(ui()->section, 2u);
    event(key(SDLK_RETURN));
    EXPECT_EQ(ui()->in_section, 1u) << "into Graphics";
    // B leaves the page for the list; Escape, pressed on the list, then closes the menu.
    event(button(SDL_CONTROLLER_BUTTON_B, true));
    EXPECT_EQ(ui()->in_section, 0u);
    event(key(SDLK_ESCAPE));
    EXPECT_FALSE(open());
}

// ---- Items ----

TEST_F(PsxMenu, TheThreadsFollowTheRenderer)
{
    // The render thread needs OpenGL. The present thread needs OpenGL and the render thread
    // switched on, so the third row alone enables both.
    const struct {
        int renderer, render_thread;
        bool render_enabled, present_enabled;
    } cases[] = {{0, 1, false, false}, {1, 0, true, false}, {1, 1, true, true}};
    for (const auto &c : cases) {
        // Set before attaching, which makes these the settings the opened menu starts from.
        s_host.video.renderer = c.renderer;
        s_host.video.render_thread = c.render_thread;
        ASSERT_TRUE(attach(&host_));
        press({kMenu});
        EXPECT_EQ(enabled("graphics.render_thread"), c.render_enabled) << c.renderer;
        EXPECT_EQ(enabled("graphics.present_thread"), c.present_enabled) << c.renderer << c.render_thread;
        press({kMenu});
    }
}

TEST_F(PsxMenu, InsertingADiscClosesTheMenuOrSaysWhyNot)
{
    const struct {
        int result;
        bool netplay;
        const char *status; // null: closed
    } cases[] = {
        {0, false, nullptr},
        {3, false, "Disc changes are unavailable in this game mode."},
        {-1, false, "That disc could not be inserted."},
        {0, true, ""}, // disabled during netplay: nothing happens
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        s_host.insert_result = c.result;
        s_host.netplay = c.netplay;
        s_host.calls.clear();
        ASSERT_TRUE(attach(&host_));
        // Opens the menu, goes down three sections to Disc and into it, steps from disc 1 to 2,
        // then moves to the insert item and accepts it.
        press({kMenu, kDown, kDown, kDown, kAccept, kRight, kDown, kAccept});
        EXPECT_EQ(open(), c.status != nullptr);
        if (!c.netplay) {
            // A successful insert closes the menu, so resuming the game comes last. A failed one
            // leaves it open with the game still paused, and the insert is the last call.
            EXPECT_EQ(s_host.calls.back(), c.result == 0 ? "set_paused 0" : "disc_insert 2");
            if (c.status) {
                // The status has a fixed size with one byte for the terminator, so the expected
                // text is cut to the same length.
                EXPECT_STREQ(ui()->status, std::string(c.status).substr(0, sizeof ui()->status - 1).c_str());
            }
        } else {
            // The disabled item ignores the accept, so only the pause from opening was recorded.
            EXPECT_FALSE(enabled("media.insert"));
            EXPECT_EQ(s_host.calls, std::vector<std::string>{"set_paused 1"}) << "no insert";
        }
        if (open())
            press({kMenu});
    }
}

TEST_F(PsxMenu, ASettingThatNeedsARestartRelaunchesWhenTheMenuCloses)
{
    ASSERT_TRUE(attach(&host_));
    press({kMenu, kMenu});
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"set_paused 1", "set_paused 0"})) << "no change, no relaunch";
    s_host.calls.clear();
    s_host.apply_result = 0x1;
    // Down twice to Graphics and into it, which puts the selection on its first row, the renderer.
    press({kMenu, kDown, kDown, kAccept});
    kestal_ui_psx_menu_input(KESTAL_RUNTIME_UI_IN_LEFT); // Renderer: OpenGL to Software
    // The change is applied at once; only the relaunch waits for the menu to close.
    ASSERT_EQ(s_host.applied.size(), 1u);
    EXPECT_EQ(s_host.applied[0].renderer, 0);
    EXPECT_FALSE(enabled("graphics.render_thread")) << "Software: no render thread";
    press({kMenu});
    // The game is resumed before the relaunch is asked for.
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"set_paused 1", "set_paused 0", "request_exit 2"}));
    s_host.calls.clear();
    // Opening and closing once more shows that the request was cleared when it was made.
    press({kMenu, kMenu});
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"set_paused 1", "set_paused 0"})) << "asked once";
}

TEST_F(PsxMenu, QuitNeedsTwoAccepts)
{
    ASSERT_TRUE(attach(&host_));
    // Into System and down to the quit item.
    press({kMenu, kDown, kAccept, kDown, kDown, kDown});
    ASSERT_STREQ(find("system.quit")->label, "Quit game");
    // The first accept only shows the prompt; the menu stays open and the host hears nothing yet.
    press({kAccept});
    EXPECT_TRUE(open());
    EXPECT_STREQ(ui()->status, "Press again to quit");
    EXPECT_EQ(s_host.calls, std::vector<std::string>{"set_paused 1"});
    // The second closes the menu and resumes the game first, then asks for the exit, kind 0.
    press({kAccept});
    EXPECT_FALSE(open());
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"set_paused 1", "set_paused 0", "request_exit 0"}));
}

TEST_F(PsxMenu, APauseTheHostRefusesLeavesTheGameRunning)
{
    s_host.pause_result = 0;
    ASSERT_TRUE(attach(&host_));
    press({kMenu});
    EXPECT_STREQ(ui()->status, "Online: the game keeps running");
    press({kMenu});
    // The menu remembers that its pause was refused, and so doesn't resume a game it never
    // stopped.
    EXPECT_EQ(s_host.calls, std::vector<std::string>{"set_paused 1"}) << "nothing to resume";

    // Pause in menu turned off while open lets the game go, on again holds it.
    s_host.pause_result = 1;
    s_host.calls.clear();
    // Opens the menu and goes to the second row of System, where the accept turns the pause off.
    // The accept after this line turns it back on, giving the three calls compared below.
    press({kMenu, kDown, kAccept, kDown, kAccept});
    press({kAccept});
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"set_paused 1", "set_paused 0", "set_paused 1"}));
    press({kMenu});
}

TEST_F(PsxMenu, AbsentHostCallbacksAreSkipped)
{
    // Only the version is filled in; every callback is null.
    PsxMenuHost bare{};
    bare.version = PSX_MENU_HOST_VERSION;
    ASSERT_TRUE(attach(&bare));
    press({kMenu});
    EXPECT_TRUE(open());
    EXPECT_STREQ(ui()->config.subtitle, "");
    EXPECT_EQ(sections().size(), 3u) << "no disc items";
    // Changes the first Graphics row with no video_apply to hand it to.
    press({kDown, kDown, kAccept, kRight}); // a change nothing applies
    press({kMenu});
    EXPECT_FALSE(open());
}

// ---- Drawing ----

// The provider draws with its own ImGui context and puts the caller's back.
TEST_F(PsxMenu, ItDrawsInItsOwnContextAndPutsTheCallersBack)
{
    const test_support::GlTestWindow window;
    if (!window.get())
        GTEST_SKIP() << window.why_not();
    const SDL_GLContext gl = SDL_GL_CreateContext(window.get());
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    // Stands for the context of a caller with an ImGui of its own; it has to be current again
    // after every draw and after detach.
    ImGuiContext *launcher = ImGui::CreateContext();
    ImGui::SetCurrentContext(launcher);
    ASSERT_TRUE(attach(&host_));
    provider()->draw(nullptr, 640, 480);
    EXPECT_EQ(ImGui::GetCurrentContext(), launcher) << "closed: nothing drawn";
    press({kMenu});

    glViewport(0, 0, 640, 480);
    glClearColor(0, 0, 0, 1);
    // Black, so any brightness read back at the centre must come from the menu.
    glClear(GL_COLOR_BUFFER_BIT);
    provider()->draw(nullptr, 0, 480);
    provider()->draw(nullptr, 640, 0);
    uint8_t centre[4] = {};
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 0) << "a draw of no size draws nothing";
    // ImGui can hide a window for a frame while it measures it, so two frames are drawn before the
    // centre is read.
    for (int frame = 0; frame < 2; ++frame)
        provider()->draw(nullptr, 640, 480);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    EXPECT_GT(centre[0] + centre[1] + centre[2], 0) << "the menu's window over the black";
    EXPECT_EQ(ImGui::GetCurrentContext(), launcher);
    // Detached while the OpenGL context is still current, so anything the provider made in it can
    // be released there. The contexts are torn down after this.
    provider()->detach(nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), launcher);
    EXPECT_EQ(ui(), nullptr);
    ImGui::DestroyContext(launcher);
    SDL_GL_MakeCurrent(window.get(), nullptr);
    SDL_GL_DeleteContext(gl);
}

// Events on one thread while another draws and feeds input: every entry
// point holds the provider's mutex. Run under the ThreadSanitizer build too.
TEST_F(PsxMenu, EventsAndDrawsFromTwoThreadsDoNotOverlap)
{
    ASSERT_TRUE(attach(&host_));
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        while (!stop) {
            // A size of 0 draws nothing, which matters here: no OpenGL context is current on this
            // thread.
            provider()->draw(nullptr, 0, 0);
            provider()->is_open(nullptr);
            kestal_ui_psx_menu_input(kDown);
            // Opens the menu again whenever the other thread's F10 has closed it, so the two keep
            // working on an open menu.
            provider()->set_open(nullptr, 1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // F10 comes at every seventh step, 286 times in all, and Up at the others. Each toggle may
        // call set_paused, and s_host.calls has no lock of its own, so it too depends on the
        // provider's mutex.
        event(key(i % 7 == 0 ? SDLK_F10 : SDLK_UP));
        event(button(SDL_CONTROLLER_BUTTON_DPAD_UP, i % 2 == 0));
    }
    stop = true;
    // Joined before the test ends, so TearDown detaches with no other thread left in the provider.
    presenter.join();
    // There is no result to compare: the test passes by finishing without a crash, a hang or a
    // race report.
    SUCCEED();
}

} // namespace
