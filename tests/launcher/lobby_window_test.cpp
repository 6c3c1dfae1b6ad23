// The Lobby view in a window of its own on an X server of the test's own. A
// child process draws draw_lobby over the whole 1280 x 800 window as the
// launcher's loop draws a view (the launcher's fonts, theme and emoji
// sprites, events through the loop's routing, frames of 1/60 s) over the
// scripted service set up as one scene: a guest in a room of four seats
// with spectators and chat, the same room hosted, or the room with one of
// its dialogs open. The shots are compared with references, and xdotool
// drags seat rows as a hand on the mouse does; the child writes the
// service's call log and the status line when its window closes.

// X11's macros (None, Status) come after the headers that use those words.
#include "emoji_sprites.h"
#include "fake_mod_provider.h"
#include "fake_netplay.h"
#include "launcher_backend.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "lm_text.h"
#include "lobby_view.h"
#include "shell_assets.h"
#include "shot_compare.h"
#include "../host/x_demo.h"

#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace np = fake_netplay;

// What the window test hands the child that draws the view.
constexpr const char *kChildDir = "VELMORANT_LOBBY_CHILD_DIR";
constexpr const char *kChildScene = "VELMORANT_LOBBY_CHILD_SCENE";
constexpr const char *kChildTitle = "VELMORANT_LOBBY_CHILD_TITLE";
constexpr int kWidth = 1280, kHeight = 800;

// ---- The child: scenes and the drawing loop ----

KestalLauncherCNetplayChatLine chat_line(const char *name, const char *text, uint32_t sequence, int own = 0,
                                         int system = 0)
{
    KestalLauncherCNetplayChatLine l{};
    lm_copy(l.name, name);
    lm_copy(l.text, text);
    std::snprintf(l.account, sizeof l.account, "acct-%s", name);
    std::snprintf(l.message_id, sizeof l.message_id, "msg-%u", sequence);
    l.sequence = sequence;
    l.own = own;
    l.system = system;
    return l;
}

// A room of four seats, three taken, and two spectator places, one taken;
// this player sits in P2 (or hosts from P1), with a memory card to offer.
void room(bool hosting)
{
    np::g.room_max = 4;
    np::g.spectators_enabled = 1;
    np::g.spectator_slots = 2;
    np::g.first_spectator = 4;
    np::g.is_host = hosting;
    KestalLauncherCNetplayMember host = np::member(0, "Ana", hosting, 1);
    KestalLauncherCNetplayMember me = np::member(1, "Bo", !hosting);
    KestalLauncherCNetplayMember cy = np::member(2, "Cy");
    KestalLauncherCNetplayMember watcher = np::member(4, "Dee", 0, 0, 1);
    lm_copy(host.country, "FR");
    lm_copy(me.country, "JP");
    cy.ready = 0;
    me.card_capable = me.has_card = 1;
    for (KestalLauncherCNetplayMember *p : {&host, &me, &cy})
        p->bios_known = p->has_scph = 1;
    np::g.members = {host, me, cy, watcher};
    np::g.chat = {chat_line("", "Bo joined the room", 1, 0, 1), chat_line("Ana", "welcome! two more and we start", 2),
                  chat_line("Bo", "hi all, ready when you are", 3, !hosting),
                  chat_line("Cy", "still picking my disc, one minute", 4),
                  chat_line("Dee", "I'll watch this one", 5)};
}

void scene(const std::string &name, LauncherModel &m)
{
    room(name == "host");
    if (name == "host") {
        np::g.host_may_spectate = 0;
    } else if (name == "settings") {
        np::g.is_host = 1;
        np::g.members[0].is_self = 1;
        np::g.members[1].is_self = 0;
        m.lobby.in_lan_lobby = 1;
        lm_copy(m.lobby.lan_lobby_address, "192.168.1.20:7777");
        np::g.public_address = "203.0.113.7";
        m.lobby.settings_open = 1;
    } else if (name == "swap") {
        np::g.incoming = 1;
        np::g.incoming_name = "Cy";
        np::g.incoming_slot = 2;
    } else if (name == "rom") {
        m.rom_selected = 0;
    } else if (name == "mods") {
        np::g.plan = {np::plan_entry("speedpack", "Speed Pack", 1, "turbo", "1.2"),
                      np::plan_entry("hudpack", "Big HUD", 0, "hud", "0.9")};
        np::g.missing = 1;
        m.lobby.mods_open = 1;
    } else if (name == "files") {
        fake_mod::g.resources = {fake_mod::resource("speedpack", "turbo", "bank", "Sound bank of the first game", 1)};
        np::g.plan = {np::plan_entry("speedpack", "Speed Pack", 1, "turbo", "1.2")};
    }
}

// The mouse as the window's events left it: a press and release within one
// batch of events still counts as a press, as in the launcher's loop.
struct ChildMouse {
    bool known = false;
    ImVec2 pos;
    bool held = false, pressed = false;
};

void track(ChildMouse &mouse, const SDL_Event &e)
{
    if (e.type == SDL_MOUSEMOTION) {
        mouse.known = true;
        mouse.pos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
    } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button == SDL_BUTTON_LEFT) {
        mouse.known = true;
        mouse.pos = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        mouse.held = e.type == SDL_MOUSEBUTTONDOWN;
        mouse.pressed = mouse.pressed || mouse.held;
    }
}

// A file of the build's assets folder, as the launcher finds it beside
// itself.
std::string build_asset(const char *name)
{
    return asset_in(fs::path(VELMORANT_ASSETS_DIR).parent_path().c_str(), name);
}

// The launcher's fonts from the build's assets folder.
LauncherFontPaths asset_fonts()
{
    LauncherFontPaths f;
    f.main = build_asset("assets/fonts/LatoLatin-Regular.ttf");
    f.japanese = build_asset("assets/fonts/NotoSansJP-Subset.ttf");
    f.symbols = build_asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    f.emoji = build_asset("assets/fonts/OpenMoji-black-glyf.ttf");
    return f;
}

// Draws the view until the window is asked to close.
void run_view(LauncherPlatform &p, LauncherModel &m, const LauncherTheme &theme)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_clipboard_use_display_text();
    const LauncherFontPaths fonts = asset_fonts();
    float font_scale = 0.0f;
    ChildMouse mouse;
    for (bool quit = false; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            quit = quit || e.type == SDL_QUIT ||
                   (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
            launcher_event_to_imgui(&e);
            track(mouse, e);
        }
        launcher_platform_refresh_metrics(&p);
        if (p.ui_scale != font_scale || g_emoji_atlas_dirty) {
            apply_scale(theme, p.ui_scale, fonts);
            font_scale = p.ui_scale;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        io.DeltaTime = 1.0f / 60.0f;
        if (mouse.known)
            io.MousePos = mouse.pos;
        io.MouseDown[0] = mouse.held || mouse.pressed;
        mouse.pressed = false;
        ImGui::NewFrame();
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
        draw_lobby(&m, theme);
        ImGui::End();
        ImGui::Render();
        const float *bg = theme.colour[LT_BACKGROUND];
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(bg[0], bg[1], bg[2], bg[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_platform_present(&p);
        SDL_Delay(10);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

// ---- The test: the child's window, its shots and drags ----

class LobbyWindow : public test_x::DemoWindowTest {
protected:
    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no xdotool on this machine";
        start_server();
        if (IsSkipped() || HasFatalFailure())
            return;
        test_files::write_text(dir_ / "start.bin", "start");
    }
    void TearDown() override
    {
        if (program_ > 0)
            kill(program_, SIGKILL);
        DemoWindowTest::TearDown();
    }

    // The view drawing the scene in a child process, a fresh run of this
    // program that runs only LobbyWindowChild (a fork would carry over what
    // the tests before this one left in the process); returns once the
    // window shows the view and has stopped changing.
    void open(const char *scene)
    {
        std::error_code ec;
        fs::remove(dir_ / "calls.txt", ec);
        program_ = fork();
        ASSERT_GE(program_, 0);
        if (program_ == 0) {
            setpgid(0, 0);
            setenv("DISPLAY", display_name_.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("LQX_FORCE_SCALE");
            setenv(kChildDir, dir_.path().c_str(), 1);
            setenv(kChildScene, scene, 1);
            setenv(kChildTitle, kTitle, 1);
            execl("/proc/self/exe", "test_launcher", "--gtest_filter=LobbyWindowChild.DrawsTheView",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(wait_until([&] { return window() != 0; })) << "no lobby window";
        ASSERT_TRUE(wait_until([&] {
            const test_x::Shot s = shot(window());
            return s.w == kWidth && s.h == kHeight && s.at(40, 40) != 0;
        })) << "the view was not drawn";
        window_id_ = xdotool_window();
        ASSERT_FALSE(window_id_.empty());
        rest_pointer();
    }
    std::string xdotool_window()
    {
        const std::string search = "DISPLAY=" + display_name_ + " timeout 10 xdotool search --name '" + kTitle + "'";
        std::string id;
        if (FILE *p = popen(search.c_str(), "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, p))
                id = std::to_string(std::strtoul(buf, nullptr, 10));
            pclose(p);
        }
        return id;
    }
    // The window once two shots 300 ms apart are the same.
    test_x::Shot settle()
    {
        test_x::Shot last = shot(window());
        for (int tries = 0; tries < 60; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            test_x::Shot now = shot(window());
            if (now.px == last.px)
                return now;
            last = std::move(now);
        }
        return last;
    }
    // Closes the window; the call log and the status line the child wrote.
    std::vector<std::string> close()
    {
        test_x::request_window_close(display_, window());
        int status = 0;
        EXPECT_TRUE(wait_until([&] { return waitpid(program_, &status, WNOHANG) == program_; }));
        program_ = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "calls.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void expect_like(const test_x::Shot &s, const std::string &name)
    {
        test_png::Image im;
        im.width = s.w;
        im.height = s.h;
        for (uint32_t p : s.px)
            im.rgb.insert(im.rgb.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                         static_cast<uint8_t>(p)});
        const fs::path png = dir_ / (name + ".png");
        stbi_write_png(png.c_str(), im.width, im.height, 3, im.rgb.data(), im.width * 3);
        test_png::expect_like_reference(im, png, name);
    }
    // A drag from one window point to another: the press, then moves
    // through the test extension in steps, as a hand on the mouse moves it
    // (a warp of the pointer does not count as moving it), then the release.
    void drag(int x0, int y0, int x1, int y1)
    {
        std::string steps = "mousemove --window " + window_id_ + " " + std::to_string(x0) + " " +
                            std::to_string(y0) + " sleep 0.3 mousedown 1 sleep 0.3 ";
        for (int i = 1, x = x0, y = y0; i <= 8; ++i) {
            const int nx = x0 + (x1 - x0) * i / 8, ny = y0 + (y1 - y0) * i / 8;
            steps += "mousemove_relative -- " + std::to_string(nx - x) + " " + std::to_string(ny - y) + " sleep 0.15 ";
            x = nx;
            y = ny;
        }
        ASSERT_EQ(xdotool(steps + "sleep 0.3 mouseup 1 sleep 0.3"), 0);
        rest_pointer();
    }
    // The pointer where it hovers nothing, so that shots do not depend on
    // where it was left.
    void rest_pointer()
    {
        ASSERT_EQ(xdotool("mousemove --window " + window_id_ + " 640 790 sleep 0.3"), 0);
        settle();
    }

    std::string window_id_;
};

// Each scene against its reference.
class LobbyShot : public LobbyWindow, public ::testing::WithParamInterface<const char *> {};

TEST_P(LobbyShot, LooksAsItsReference)
{
    open(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    expect_like(settle(), std::string("lobby_") + GetParam() + "_1280");
    close();
}

INSTANTIATE_TEST_SUITE_P(Scenes, LobbyShot,
                         ::testing::Values("room", "host", "settings", "swap", "rom", "mods", "files"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// Rows of the seat tables at 1280 x 800: the drag handle's x, a point of
// the row away from its widgets, and each row's middle.
constexpr int kHandleX = 38, kRowX = 400;
constexpr int kP1 = 129, kP2 = 175, kP3 = 221, kP4 = 267, kS2 = 423;

TEST_F(LobbyWindow, AGuestDragsItsOwnRowToASeatOrASwapAndNoOtherRow)
{
    open("room");
    ASSERT_FALSE(HasFatalFailure());
    drag(kHandleX, kP2, kRowX, kP4); // own row onto an open seat
    drag(kHandleX, kP2, kRowX, kP1); // onto the host's seat
    drag(kHandleX, kP1, kRowX, kP4); // the host's row: not a guest's to move
    drag(kHandleX, kP2, kRowX, kS2); // into an open spectator place
    const std::vector<std::string> calls = close();
    EXPECT_EQ(calls, (std::vector<std::string>{"request_seat(3)", "request_swap(0)", "request_seat(5)", "status:"}));
}

TEST_F(LobbyWindow, TheHostMovesAGuestButNotItselfIntoSpectatorsWhenTheRoomSaysNo)
{
    open("host");
    ASSERT_FALSE(HasFatalFailure());
    drag(kHandleX, kP3, kRowX, kP4);
    drag(kHandleX, kP1, kRowX, kS2);
    expect_like(settle(), "lobby_host_refused_1280");
    const std::vector<std::string> calls = close();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "host_move_member(2,3)",
                         "status:This room cannot run the match with the host in the spectator table."}));
}

// The view of LobbyWindow, in the child process it starts. Skipped when
// run on its own.
TEST(LobbyWindowChild, DrawsTheView)
{
    const char *dir = std::getenv(kChildDir), *scene_name = std::getenv(kChildScene),
               *title = std::getenv(kChildTitle);
    if (!dir || !scene_name || !title)
        GTEST_SKIP() << "the window test runs this in a child process";
    if (::chdir(dir) != 0)
        _exit(126);
    np::reset();
    fake_mod::reset();
    KestalLauncherCNetplayCallbacks table = np::table();
    KestalLauncherCModProvider provider = fake_mod::table();
    KestalLauncherCSettings settings{};
    settings.memcard_enabled[0] = 1;
    KestalLauncherCGameInfo info{};
    info.title = "Lobby Game";
    info.platform_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.fast_forward_min = 10;
    info.fast_forward_max = 50;
    info.player_count = 4;
    info.netplay = &table;
    info.offers_netplay = 1;
    info.mod_provider = &provider;
    auto model = std::make_unique<LauncherModel>();
    const std::string image = (fs::path(dir) / "start.bin").string();
    launcher_model_init(model.get(), &settings, &info, image.c_str());
    LauncherModel &m = *model;
    m.rom_selected = 1;
    lm_copy(m.rom_path, "/games/lobby.cue");
    lm_copy(m.rom_size, "700 MB");
    m.disc_verdict = 1;
    m.bios_ok = 1;
    m.lobby.netplay_mode = 2;
    scene(scene_name, m);
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, title, kWidth, kHeight))
        _exit(125);
    const LauncherTheme theme = launcher_theme_by_name("psx");
    kestal_emoji_flags_load(build_asset("assets/img/flags.png").c_str());
    np::g.calls.clear(); // what start-up asked
    run_view(p, m, theme);
    launcher_platform_close(&p);
    std::ofstream out(fs::path(dir) / "calls.txt");
    for (const std::string &c : np::g.calls)
        if (c != "pump" && c.rfind("set_local_ready", 0) != 0 && c.rfind("set_card_offer(1,-1)", 0) != 0)
            out << c << "\n";
    out << "status:" << m.lobby.status << "\n";
    out.close();
    std::fflush(nullptr);
    _exit(0);
}

} // namespace
