// The shipped demo in a window of the test's own X server.
#include "x_demo.h"

#include "demo.h"
#include "menu/host_osd.h"

#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

namespace test_x {

namespace fs = std::filesystem;

// The input holds red in its low byte and the result holds it in the high byte, so red and blue
// trade places on the way: 0x0000FF comes out as 0xFF0000.
uint32_t displayed(uint32_t bgr)
{
    const auto widen = [](uint32_t c8) {
        // Five bits survive, and their top bits fill the low three again, so that 31 widens to 255
        // and not 248. For 0x80, c5 is 16 and the result is 128 | 4 = 0x84.
        const uint32_t c5 = c8 >> 3;
        return c5 << 3 | c5 >> 2;
    };
    return widen(bgr & 0xFF) << 16 | widen((bgr >> 8) & 0xFF) << 8 | widen((bgr >> 16) & 0xFF);
}

uint32_t guest_pixel(const Shot &image, int x, int y)
{
    // The half added to x and y aims at the centre of the scaled pixel: in a 1280x960 shot the
    // scale is 4, and x = 10 reads column 42. With x under 320 and y under 240 the index stays
    // inside the shot, which must not be empty, as at() checks no bounds.
    const double sx = image.w / 320.0, sy = image.h / 240.0;
    return image.at(static_cast<int>((x + 0.5) * sx), static_cast<int>((y + 0.5) * sy));
}

const std::vector<DemoProbe> kDemoProbes = {
    {10, 10, DEMO_SKY, "sky"},
    {150, 60, DEMO_SKY, "sky"},
    {100, 230, DEMO_FIELD, "field"},
    {DEMO_WALL_X + 10, DEMO_WALL_Y + 30, DEMO_WALL, "wall"},
    {DEMO_ROOF_TOP_X, DEMO_ROOF_TOP_Y + 30, DEMO_ROOF, "roof"},
};

bool shows_the_demo(const Shot &image)
{
    // A shot that failed has no pixels to index; it counts as not showing the scene, so a wait
    // simply tries again.
    if (image.w <= 0)
        return false;
    for (const DemoProbe &p : kDemoProbes)
        if (guest_pixel(image, p.x, p.y) != displayed(p.colour))
            return false;
    return true;
}

void DemoWindowTest::TearDown()
{
    // The connection closes while the server still runs: Xlib ends the whole process when it finds
    // its server gone. The program is stopped before the server for the same order.
    if (display_)
        XCloseDisplay(display_);
    display_ = nullptr;
    stop(program_);
    xvfb_.stop();
}

void DemoWindowTest::start_server(const std::string &extra)
{
    if (!XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    display_name_ = xvfb_.start(1600, 1200, extra);
    ASSERT_FALSE(display_name_.empty()) << "Xvfb did not start";
}

void DemoWindowTest::stage_demo()
{
    test_files::link_or_copy(VELMORANT_PROGRAM, dir_ / "velmorant");
    fs::create_directories(dir_ / "bios");
    // copy_file throws when its target exists, so a scratch folder is staged once: a test that has
    // staged it goes on with launch_demo, as start_demo would stage it again.
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
    test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                   VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                   "']\n[vidazeiler]\nseeds = \"s\"\n");
}

fs::path DemoWindowTest::stage_two_disc_demo()
{
    stage_demo();
    const fs::path cue = VELMORANT_DEMO_CUE, folder = dir_ / "disc2";
    fs::create_directories(folder);
    const std::string sheet = test_files::read_text(cue);
    // Each track file the sheet names is copied under the same relative name, so the copied sheet
    // finds its tracks beside it without being edited.
    const std::regex file_line("FILE \"([^\"]+)\"");
    for (std::sregex_iterator i(sheet.begin(), sheet.end(), file_line), end; i != end; ++i)
        fs::copy_file(cue.parent_path() / (*i)[1].str(), folder / (*i)[1].str());
    fs::copy_file(cue, folder / cue.filename());
    const fs::path disc2 = folder / cue.filename();
    test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                   VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE + "', '" +
                                                   disc2.string() + "']\n[vidazeiler]\nseeds = \"s\"\n");
    return disc2;
}

void DemoWindowTest::start_demo(const std::string &environment, const std::string &arguments)
{
    stage_demo();
    launch_demo(environment, arguments);
}

// In a sanitizer build the program's leak check at exit is off: Mesa's
// driver modules keep allocations to the end and are unloaded before the
// check, so that no suppression can name them, and they would turn the
// program's exit status into the checker's.
void DemoWindowTest::launch_demo(const std::string &environment, const std::string &arguments)
{
    // Each exec keeps the process id, so program_ names the program itself and not a shell around
    // it, which waitpid and /proc rely on. The caller's environment follows the fixed entries, so
    // an entry of the same name wins. The arguments are unquoted and the shell splits them.
    program_ = spawn("cd '" + dir_.path().string() + "' && exec env DISPLAY=" + display_name_ +
                     " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy PSX_VERBOSE=1 LSAN_OPTIONS=detect_leaks=0 " +
                     environment +
                     " ./velmorant --no-launcher --window-title '" + kTitle + "' " + arguments + " >out.txt 2>err.txt");
}

void DemoWindowTest::wait_for_the_frame(int runs)
{
    // The start count is awaited first: after a relaunch, a scene still on screen from the earlier
    // run would otherwise satisfy the second wait at once.
    ASSERT_TRUE(wait_until([&] { return occurrences(out(), "executing from PC=0xBFC00000") >= runs; }))
        << out() << err();
    ASSERT_TRUE(wait_until([&] {
        const Window shown = window();
        return shown && shows_the_demo(shot(shown));
    })) << "the demo's scene in the window titled " << kTitle << "\n"
        << out() << err();
}

bool DemoWindowTest::running() const
{
    // waitpid gives 0 while the child lives. A child that has ended is reaped here and its status
    // dropped, so exit_code has to be the first to see the end when a test wants the status.
    return program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0;
}

std::string DemoWindowTest::command_line() const
{
    return test_files::read_text("/proc/" + std::to_string(program_) + "/cmdline");
}

Window DemoWindowTest::window()
{
    // The connection opens on first use and is then shared with shot, geometry and close_window,
    // so a test calls window() before those.
    if (!display_)
        display_ = XOpenDisplay(display_name_.c_str());
    return display_ ? find_window(display_, DefaultRootWindow(display_), kTitle) : 0;
}

Shot DemoWindowTest::shot(Window window)
{
    Shot s;
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes))
        return s;
    XImage *image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return s;
    s.w = attributes.width;
    s.h = attributes.height;
    s.px.resize(static_cast<size_t>(s.w) * s.h);
    // The mask drops whatever lies above the 24 colour bits, so pixels compare equal to what
    // displayed() returns.
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            s.px[static_cast<size_t>(y) * s.w + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return s;
}

void DemoWindowTest::geometry(Window window, int &w, int &h)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    w = attributes.width;
    h = attributes.height;
}

int DemoWindowTest::xdotool(const std::string &arguments) const
{
    // std::system returns a wait status, not the bare exit code: timeout's 124 arrives as 31744,
    // so compare the result with 0 only.
    return std::system(("DISPLAY=" + display_name_ + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

void DemoWindowTest::keys(std::initializer_list<const char *> names)
{
    for (const char *key : names) {
        ASSERT_EQ(xdotool(std::string("key ") + key), 0) << key;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

void request_window_close(Display *display, Window window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. No reply is awaited, so the flush is what sends it out of Xlib's buffer.
    XSendEvent(display, window, False, NoEventMask, &e);
    XFlush(display);
}

void DemoWindowTest::close_window(Window window)
{
    request_window_close(display_, window);
}

int DemoWindowTest::exit_code()
{
    int status = 0;
    if (program_ <= 0 || !wait_until([&] { return waitpid(program_, &status, WNOHANG) == program_; }))
        return -1;
    // The child is reaped, so its id is forgotten before TearDown could stop another process that
    // has been given it. After a timeout the id stays, and TearDown still stops the program.
    program_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int DemoWindowTest::occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    // The search resumes one character on, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool DemoWindowTest::shows_toast(const Shot &s, const char *text, double k)
{
    host_osd_reset();
    host_osd_push(text, 0);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    host_osd_image(&pixels, &w, &h);
    // The expected toast is drawn by the same display code inside the test process. Its pixels are
    // copied before the reset, which clears that shared state for the next caller.
    const std::vector<uint32_t> copy(pixels, pixels + w * h);
    host_osd_reset();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The toast sits 8 unscaled pixels in from the left and top, and each of its pixels is
            // sampled at its centre: with k = 2, column 0 is read at 17.
            const int wx = static_cast<int>((8 + x + 0.5) * k), wy = static_cast<int>((8 + y + 0.5) * k);
            if (wx >= s.w || wy >= s.h || s.at(wx, wy) != (copy[y * w + x] & 0xFFFFFFu))
                return false;
        }
    return true;
}

std::string DemoWindowTest::out() const
{
    // The file is read afresh on each call, so a condition given to wait_until sees what the
    // running program has written since.
    return test_files::read_text(dir_ / "out.txt");
}

std::string DemoWindowTest::err() const
{
    return test_files::read_text(dir_ / "err.txt");
}

} // namespace test_x
