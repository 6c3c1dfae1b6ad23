// The shipped demo in a window of the test's own X server.
#include "x_demo.h"

#include "menu/host_osd.h"

#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

namespace test_x {

namespace fs = std::filesystem;

void DemoWindowTest::TearDown()
{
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
    fs::copy_file(VELMORANT_PROGRAM, dir_ / "velmorant");
    fs::create_directories(dir_ / "bios");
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
    program_ = spawn("cd '" + dir_.path().string() + "' && exec env DISPLAY=" + display_name_ +
                     " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy PSX_VERBOSE=1 LSAN_OPTIONS=detect_leaks=0 " +
                     environment +
                     " ./velmorant --no-launcher --window-title '" + kTitle + "' " + arguments + " >out.txt 2>err.txt");
}

void DemoWindowTest::wait_for_the_frame()
{
    bool entered = false;
    for (int i = 0; i < 1000 && !entered; ++i) {
        entered = out().find("executing from PC=0xBFC00000") != std::string::npos;
        usleep(10000);
    }
    ASSERT_TRUE(entered) << out() << err();
    sleep(3);
}

bool DemoWindowTest::running() const
{
    return program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0;
}

Window DemoWindowTest::window()
{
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
    return std::system(("DISPLAY=" + display_name_ + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

void DemoWindowTest::close_window(Window window)
{
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    XFlush(display_);
}

int DemoWindowTest::exit_code()
{
    for (int i = 0; i < 400; ++i) {
        int status = 0;
        if (waitpid(program_, &status, WNOHANG) == program_) {
            program_ = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(50000);
    }
    return -1;
}

bool DemoWindowTest::shows_toast(const Shot &s, const char *text, double k)
{
    host_osd_reset();
    host_osd_push(text, 0);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    host_osd_image(&pixels, &w, &h);
    const std::vector<uint32_t> copy(pixels, pixels + w * h);
    host_osd_reset();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int wx = static_cast<int>((8 + x + 0.5) * k), wy = static_cast<int>((8 + y + 0.5) * k);
            if (wx >= s.w || wy >= s.h || s.at(wx, wy) != (copy[y * w + x] & 0xFFFFFFu))
                return false;
        }
    return true;
}

std::string DemoWindowTest::out() const
{
    return test_files::read_text(dir_ / "out.txt");
}

std::string DemoWindowTest::err() const
{
    return test_files::read_text(dir_ / "err.txt");
}

} // namespace test_x
