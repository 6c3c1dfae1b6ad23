// The live video settings in a running demo session: an X server of its
// own (Xvfb), start-up's phases in a fresh process of the test with the
// OpenGL renderer presenting in the window, and at chosen vblanks the
// settings changed the way the in-game menu changes them (read the record,
// change a field, apply it). The window goes borderless over the whole
// screen and back to its windowed place, and the internal resolution
// changes the rendered size, all without a relaunch. The session's process
// writes what it saw; the test checks it.
#include "demo.h"
#include "demo_session.h"
#include "openbios_boot.h"
#include "scratch_files.h"
#include "x_server.h"

#include "config/user_settings.h"
#include "core/base/psx_env.h"
#include "gpu/gpu_display.h"
#include "host/bindings/input_hooks.h"
#include "host/common/host_settings.h"
#include "host/startup/startup.h"
#include "host/video/live_video.h"
#include "render/gl_vram.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_support::demo_result;

constexpr const char *kTitle = "velmorant live video test";
constexpr int kScreenW = 1600, kScreenH = 1200;
constexpr int kSettleCalls = 12; // vblanks given to the window system after a change

// What the child saw, as key=value lines.
struct Record {
    std::ostringstream text;
    void put(const std::string &key, long value) { text << key << '=' << value << '\n'; }
};
Record *s_record = nullptr;

// The window's geometry as the X server has it.
void put_geometry(const std::string &prefix)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    if (const Window w = test_x::find_window(display, DefaultRootWindow(display), kTitle)) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        s_record->put(prefix + "_x", x);
        s_record->put(prefix + "_y", y);
        s_record->put(prefix + "_w", a.width);
        s_record->put(prefix + "_h", a.height);
    }
    XCloseDisplay(display);
}

// The renderer's scale and the size and middle pixel of the display read
// back at that scale.
void put_rendering(const std::string &prefix)
{
    GlRendererScaleInfo info{};
    gl_renderer_scale_info(&info);
    s_record->put(prefix + "_scale", info.effective_scale);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int s = info.effective_scale > 0 ? info.effective_scale : 1;
    std::vector<uint32_t> pixels(static_cast<size_t>(d.width) * d.height * s * s);
    int w = 0, h = 0;
    gl_renderer_read_display_hires(d.x, d.y, d.width, d.height, pixels.data(), static_cast<int>(pixels.size()), &w,
                                   &h);
    s_record->put(prefix + "_rendered_w", w);
    s_record->put(prefix + "_rendered_h", h);
    s_record->put(prefix + "_sky", w > 0 ? static_cast<long>(pixels[static_cast<size_t>(10 * s) * w + 10 * s] &
                                                                 0xFFFFFFu)
                                         : -1);
}

unsigned apply(void (*change)(PsxHostVideoSettings &))
{
    PsxHostVideoSettings want{};
    psx_video_current(&want);
    change(want);
    return psx_video_apply_live(&want);
}

[[noreturn]] void finish()
{
    if (FILE *f = std::fopen("live.txt", "w")) {
        std::fputs(s_record->text.str().c_str(), f);
        std::fclose(f);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// Asked at every vblank's pad sampling: the steps of the test, each given
// some vblanks to settle.
int step_through_changes()
{
    static int calls = 0, step = 0;
    if (demo_result(DEMO_R_FRAMES) < 5 || ++calls < kSettleCalls)
        return 0;
    calls = 0;
    switch (step++) {
    case 0:
        // The write-back goes to the scratch folder, not beside the test program.
        g_overlay_settings_path = "settings.toml";
        put_geometry("windowed");
        put_rendering("native");
        s_record->put("borderless_mask", apply([](PsxHostVideoSettings &s) { s.fullscreen = 1; }));
        break;
    case 1:
        put_geometry("borderless");
        s_record->put("borderless_saved", VelmorantV4::load_user_settings("settings.toml").fullscreen);
        s_record->put("borderless_flag", (SDL_GetWindowFlags(video_session_window()) & SDL_WINDOW_BORDERLESS) != 0);
        s_record->put("windowed_mask", apply([](PsxHostVideoSettings &s) { s.fullscreen = 0; }));
        break;
    case 2:
        put_geometry("restored");
        s_record->put("scale_mask", apply([](PsxHostVideoSettings &s) { s.internal_resolution = -103; }));
        break;
    default:
        put_rendering("scaled");
        put_geometry("scaled");
        finish();
    }
    return 0;
}

[[noreturn]] void run_session(const fs::path &dir, const std::string &display)
{
    demo_session::enter_folder(dir);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    setenv("PSX_VERBOSE", "1", 1); // the renderer's reports
    psx_env_forget_all();
    s_record = new Record;
    PadInputHooks hooks{};
    // The self-check's mash is asked before every windowed vblank's pads.
    hooks.selfcheck_mash_override = [](int *) { return step_through_changes(); };
    pad_input_hooks_install(&hooks);

    // Ending with 3 or 4: the demo ended, or start-up failed, before the
    // steps were done.
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--window-title", kTitle});
}

std::map<std::string, long> read_record(const fs::path &p)
{
    std::map<std::string, long> values;
    std::istringstream in(read_text(p));
    std::string line;
    while (std::getline(in, line))
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    return values;
}

// Xvfb on a display number it picks itself.
class LiveVideoSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!demo_session::fresh_process_folder().empty())
            return; // the session's own process: the test's server serves it
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        display_ = xvfb_.start(kScreenW, kScreenH);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }
    test_x::XvfbServer xvfb_;
    std::string display_;
};

TEST_F(LiveVideoSession, WindowModeAndInternalResolutionChangeWithoutARelaunch)
{
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder, read_text(folder / "display.txt"));
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    test_files::write_text(dir / "display.txt", display_);
    const int status = demo_session::run_test_in_fresh_process(dir.path(), 12000); // two minutes: something hangs
    const std::string out = read_text(dir / "out.txt"), err = read_text(dir / "err.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out << err;
    ASSERT_NE(out.find("velmorant: GL GPU pipeline ready"), std::string::npos) << out;
    std::map<std::string, long> r = read_record(dir / "live.txt");

    // Windowed at first: a 4:3 window smaller than the screen.
    EXPECT_LT(r["windowed_w"], kScreenW);
    EXPECT_EQ(r["windowed_w"] * 3, r["windowed_h"] * 4);
    // Borderless covers the screen; nothing needed a relaunch.
    EXPECT_EQ(r["borderless_mask"], 0);
    EXPECT_EQ(r["borderless_flag"], 1);
    EXPECT_EQ(r["borderless_x"], 0);
    EXPECT_EQ(r["borderless_y"], 0);
    EXPECT_EQ(r["borderless_w"], kScreenW);
    EXPECT_EQ(r["borderless_h"], kScreenH);
    // Back to windowed at the saved place and size.
    EXPECT_EQ(r["windowed_mask"], 0);
    EXPECT_EQ(r["restored_w"], r["windowed_w"]);
    EXPECT_EQ(r["restored_h"], r["windowed_h"]);
    EXPECT_EQ(r["restored_x"], r["windowed_x"]);
    EXPECT_EQ(r["restored_y"], r["windowed_y"]);
    // 3x internal resolution, live: the picture is rendered three times as
    // large and still shows the demo's sky.
    EXPECT_EQ(r["scale_mask"], 0);
    EXPECT_EQ(r["native_scale"], 1);
    EXPECT_EQ(r["scaled_scale"], 3);
    EXPECT_EQ(r["scaled_rendered_w"], 3 * r["native_rendered_w"]);
    EXPECT_EQ(r["scaled_rendered_h"], 3 * r["native_rendered_h"]);
    EXPECT_GT(r["native_rendered_w"], 0);
    EXPECT_EQ(r["scaled_sky"], r["native_sky"]);
    EXPECT_EQ(r["scaled_w"], r["windowed_w"]) << "the window keeps its size";
    EXPECT_NE(out.find("velmorant: internal scale 3x (live)"), std::string::npos) << out;
    // The window mode went back to settings.toml each time.
    EXPECT_EQ(r["borderless_saved"], 1);
    EXPECT_EQ(VelmorantV4::load_user_settings(dir / "settings.toml").fullscreen, 0);
}

} // namespace
