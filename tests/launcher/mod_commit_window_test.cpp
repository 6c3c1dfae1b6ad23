// The background mod preparation in a real launcher window on an X server
// of the test's own: a child process runs the launcher with a provider that
// prepares in the background and commits with progress, so the "Preparing
// game" screen shows after the first frame. xdotool clicks Cancel, and the
// Mods view reports "Preparation canceled."; a close asked for mid-job
// shows "Closing when preparation finishes." and the window stays until the
// commit has ended.
#include "../host/x_demo.h"
#include "launcher_entry.h"
#include "launcher_model.h"
#include "shot_compare.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char *kChildDir = "VELMORANT_MOD_PREP_CHILD_DIR";
constexpr const char *kChildStops = "VELMORANT_MOD_PREP_CHILD_STOPS";

bool wait_for(const std::function<bool()> &done, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class ModPrepWindow : public test_x::DemoWindowTest {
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
        if (program_ > 0) {
            test_files::write_text(dir_ / "release", "");
            kill(program_, SIGKILL);
        }
        DemoWindowTest::TearDown();
    }

    // The launcher in a fresh run of this program that runs only
    // ModPrepWindowChild; stops: the commit ends as soon as it is asked to.
    void run_launcher(bool stops)
    {
        program_ = fork();
        ASSERT_GE(program_, 0);
        if (program_ != 0)
            return;
        setpgid(0, 0);
        setenv("DISPLAY", display_name_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("LQX_SCRIPT");
        setenv(kChildDir, dir_.path().c_str(), 1);
        setenv(kChildStops, stops ? "1" : "0", 1);
        execl("/proc/self/exe", "test_launcher", "--gtest_filter=ModPrepWindowChild.RunsTheLauncher",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    bool marked(const char *name) const { return fs::exists(dir_ / name); }
    test_png::Image image_of(const test_x::Shot &s)
    {
        test_png::Image im;
        im.width = s.w;
        im.height = s.h;
        for (uint32_t p : s.px)
            im.rgb.insert(im.rgb.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                         static_cast<uint8_t>(p)});
        return im;
    }
    test_x::Shot settle()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        return shot(window());
    }
    void expect_like(const test_x::Shot &s, const std::string &name)
    {
        const test_png::Image im = image_of(s);
        const fs::path png = dir_ / (name + ".png");
        stbi_write_png(png.c_str(), im.width, im.height, 3, im.rgb.data(), im.width * 3);
        test_png::expect_like_reference(im, png, name);
    }
    int exit_status()
    {
        int status = 0;
        if (!wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }))
            return -1;
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string window_id()
    {
        std::string w;
        const std::string search = "DISPLAY=" + display_name_ + " timeout 10 xdotool search --name '" + kTitle + "'";
        if (FILE *p = popen(search.c_str(), "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, p))
                w = std::to_string(std::strtoul(buf, nullptr, 10));
            pclose(p);
        }
        return w;
    }
};

TEST_F(ModPrepWindow, CancelStopsThePreparationAndTheModsViewSaysSo)
{
    run_launcher(true);
    ASSERT_TRUE(wait_for([&] { return window() != 0 && marked("reporting"); })) << "no preparation screen";
    expect_like(settle(), "mod_prep_running_1100");
    const std::string w = window_id();
    ASSERT_FALSE(w.empty());
    // The Cancel button of the centred preparation window; a window that
    // has not had the focus yet may take the first click for itself.
    for (int tries = 0; tries < 3 && !marked("asked_to_stop"); ++tries) {
        ASSERT_EQ(xdotool("mousemove --window " + w + " 409 515 sleep 0.3 click 1"), 0);
        wait_for([&] { return marked("asked_to_stop"); }, 3000);
    }
    ASSERT_TRUE(marked("asked_to_stop")) << "the commit was not asked to stop";
    ASSERT_TRUE(wait_for([&] { return marked("ended"); }));
    ASSERT_EQ(xdotool("mousemove --window " + w + " 1000 860"), 0);
    expect_like(settle(), "mod_prep_canceled_1100");
    EXPECT_TRUE(running()) << "a cancel does not close the launcher";
    test_x::request_window_close(display_, window());
    EXPECT_EQ(exit_status(), KESTAL_LAUNCH_CLOSED);
}

TEST_F(ModPrepWindow, AClosedWindowWaitsForTheCommitToEnd)
{
    run_launcher(false);
    ASSERT_TRUE(wait_for([&] { return window() != 0 && marked("reporting"); })) << "no preparation screen";
    settle();
    test_x::request_window_close(display_, window());
    ASSERT_TRUE(wait_for([&] { return marked("asked_to_stop"); })) << "a progress commit is asked to stop";
    expect_like(settle(), "mod_prep_closing_1100");
    EXPECT_TRUE(running()) << "the window waits for the commit";
    EXPECT_FALSE(marked("ended"));
    test_files::write_text(dir_ / "release", "");
    EXPECT_EQ(exit_status(), KESTAL_LAUNCH_CLOSED);
    EXPECT_TRUE(marked("ended"));
}

// ---- The child's provider: files in its folder signal the test ----

std::string s_dir;
bool s_stops = false;

void mark(const char *name)
{
    test_files::write_text(fs::path(s_dir) / name, "");
}

int no_packages(void *)
{
    return 0;
}
int no_package(void *, int, KestalLauncherCModPackage *)
{
    return 0;
}
int plain_commit(void *, const char *)
{
    return 1;
}
const char *no_error(void *)
{
    return "";
}
int needs_work(void *, const char *)
{
    return 0;
}
void *one_stamp(void *)
{
    return reinterpret_cast<void *>(1);
}
// Reports one steady fraction until asked to stop (or, when it does not
// stop at once, until the test releases it).
int held_commit(void *, const char *, KestalModCommitProgressFn report, void *ctx)
{
    bool asked = false;
    for (int i = 0; i < 6000; ++i) {
        if (report(ctx, 0.3f, "Building the mod plan") == 0 && !asked) {
            asked = true;
            mark("asked_to_stop");
        }
        if (i == 0)
            mark("reporting");
        if ((asked && s_stops) || fs::exists(fs::path(s_dir) / "release"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mark("ended");
    return asked ? 0 : 1;
}

TEST(ModPrepWindowChild, RunsTheLauncher)
{
    const char *dir = std::getenv(kChildDir), *stops = std::getenv(kChildStops);
    if (!dir || !stops)
        GTEST_SKIP() << "the window test runs this in a child process";
    if (::chdir(dir) != 0)
        _exit(126);
    s_dir = dir;
    s_stops = std::string(stops) == "1";
    static KestalLauncherCModProvider provider{};
    provider.package_count = no_packages;
    provider.package_get = no_package;
    provider.commit = plain_commit;
    provider.error = no_error;
    provider.prepare_before_commit = 1;
    provider.prepare_needed = needs_work;
    provider.selection_generation = one_stamp;
    provider.commit_with_progress = held_commit;
    KestalLauncherCSettings settings{};
    KestalLauncherCGameInfo info{};
    info.title = "Mod Game";
    info.platform_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.fast_forward_min = 10;
    info.fast_forward_max = 50;
    info.mod_provider = &provider;
    const std::string image = (fs::path(dir) / "start.bin").string();
    char out[512] = {};
    const int rc = kestal_launcher_run_window("velmorant window test", &settings, &info, nullptr, image.c_str(), out, sizeof out);
    std::fflush(nullptr);
    _exit(rc);
}

} // namespace
