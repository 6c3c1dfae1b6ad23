// The memory-card manager in a real launcher window on an X server of the
// test's own: a child process runs the launcher with the test card service
// and two cards written in the console's card layout, the manager opened
// as the save panel's button opens it; xdotool drags a save from pane 1 to
// pane 2 and saves card 2, and closing the window over a dirty draft shows
// the unsaved-changes guard.
#include "../host/x_demo.h"
#include "card_manager.h"
#include "fake_card_service.h"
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
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace cm = card_manager_ui;

// What the window test hands the launcher it runs in a child process.
constexpr const char *kChildDir = "VELMORANT_CARD_MANAGER_CHILD_DIR";
constexpr const char *kChildCards = "VELMORANT_CARD_MANAGER_CHILD_CARDS";
constexpr const char *kChildTitle = "VELMORANT_CARD_MANAGER_CHILD_TITLE";

bool wait_for(const std::function<bool()> &done, int ms = 15000)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class CardManagerWindow : public test_x::DemoWindowTest {
protected:
    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no xdotool on this machine";
        start_server();
        if (IsSkipped() || HasFatalFailure())
            return;
        one_ = (dir_ / "one.mcd").string();
        two_ = (dir_ / "two.mcd").string();
        ASSERT_TRUE(fake_card::write_file(one_, fake_card::make_card({{"BESLES-00001DRAG", "Dragged save", 1, 1}})));
        ASSERT_TRUE(fake_card::write_file(two_, fake_card::make_card({{"BASLUS-00002STAY", "Staying save", 1, 2}})));
        fs::create_directories(dir_ / "backup1");
        fs::create_directories(dir_ / "backup2");
        test_files::write_text(dir_ / "start.bin", "start");
    }

    void TearDown() override
    {
        if (program_ > 0) // a failed step leaves it open over a dirty draft
            kill(program_, SIGKILL);
        DemoWindowTest::TearDown();
    }

    // The launcher in a child process, a fresh run of this program that
    // runs only CardManagerWindowChild (a fork would carry over what the
    // tests before this one left in the process); its exit status is the
    // launcher's answer.
    void run_launcher()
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
        // Named from the scratch folder, which the child works in, so that
        // the guard's picture does not change with where that folder lies.
        setenv(kChildCards, "one.mcd\ntwo.mcd", 1);
        setenv(kChildTitle, kTitle, 1);
        execl("/proc/self/exe", "test_launcher", "--gtest_filter=CardManagerWindowChild.RunsTheLauncher",
              static_cast<char *>(nullptr));
        _exit(127);
    }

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
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return shot(window());
    }
    // The window once it shows something other than `before` and has stopped
    // changing: on a busy machine a dialog takes longer than settle() waits.
    test_x::Shot settle_away_from(const test_x::Shot &before)
    {
        test_x::Shot last = settle();
        for (int tries = 0; tries < 40; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const test_x::Shot now = shot(window());
            if (differing(now, before) > now.px.size() / 50 && differing(now, last) == 0)
                return now;
            last = now;
        }
        return last;
    }
    void keep(const test_x::Shot &s, const std::string &name)
    {
        const test_png::Image im = image_of(s);
        stbi_write_png((dir_ / name).c_str(), im.width, im.height, 3, im.rgb.data(), im.width * 3);
        if (const char *out = std::getenv("VELMORANT_GOLDEN_OUT"))
            fs::copy_file(dir_ / name, fs::path(out) / name, fs::copy_options::overwrite_existing);
    }
    int exit_status()
    {
        int status = 0;
        if (!wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }))
            return -1;
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The pixels of two shots of one size that differ by more than 24 in a
    // channel.
    static size_t differing(const test_x::Shot &a, const test_x::Shot &b)
    {
        if (a.px.size() != b.px.size())
            return a.px.size() + b.px.size();
        size_t n = 0;
        for (size_t i = 0; i < a.px.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(int((a.px[i] >> shift) & 255) - int((b.px[i] >> shift) & 255)) > 24) {
                    ++n;
                    break;
                }
        return n;
    }

    std::string one_, two_;
};

TEST_F(CardManagerWindow, DragSaveAndTheGuardOnClose)
{
    run_launcher();
    ASSERT_TRUE(wait_for([&] { return window() != 0; })) << "no launcher window";
    // Clicks go once the manager has been drawn (its title bar is lit): an
    // X server drops input to a window not yet shown.
    ASSERT_TRUE(wait_for([&] {
        const test_x::Shot s = shot(window());
        return s.w > 600 && s.h > 40 && s.at(600, 29) != 0;
    }));
    settle();
    std::string w;
    const std::string search = "DISPLAY=" + display_name_ + " timeout 10 xdotool search --name '" + kTitle + "'";
    if (FILE *p = popen(search.c_str(), "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, p))
            w = std::to_string(std::strtoul(buf, nullptr, 10));
        pclose(p);
    }
    ASSERT_FALSE(w.empty());
    const auto move = [&](int x, int y) {
        return "mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 ";
    };
    // A click selects pane 1's save and gives the window the focus.
    ASSERT_EQ(xdotool(move(160, 395) + "click 1"), 0);
    settle();
    // The drag moves through the test extension, as a hand on the mouse
    // does (a warp of the pointer does not count as moving it).
    std::string steps;
    for (int i = 0; i < 8; ++i)
        steps += "mousemove_relative -- 80 19 sleep 0.15 ";
    ASSERT_EQ(xdotool(move(160, 395) + "mousedown 1 sleep 0.3 " + steps), 0);
    settle();
    ASSERT_EQ(xdotool("mouseup 1"), 0); // over pane 2's body
    settle();
    ASSERT_EQ(xdotool(move(922, 231) + "click 1"), 0); // Save Card of pane 2
    settle();
    ASSERT_EQ(xdotool(move(416, 523) + "click 1"), 0); // Save
    ASSERT_TRUE(wait_for([&] { return fake_card::save_names(fake_card::read_file(two_)).size() == 2; }));
    EXPECT_EQ(fake_card::save_names(fake_card::read_file(two_)),
              (std::vector<std::string>{"BASLUS-00002STAY", "BESLES-00001DRAG"}));
    EXPECT_EQ(fake_card::save_names(fake_card::read_file((dir_ / "backup1" / "two.mcd.bak").string())),
              (std::vector<std::string>{"BASLUS-00002STAY"}));
    EXPECT_TRUE(fs::exists(dir_ / "backup2" / "two.mcd.bak"));
    // Copy to Card 2 makes card 2 dirty again; closing the window asks.
    ASSERT_EQ(xdotool(move(358, 679) + "click 1"), 0);
    const test_x::Shot copied = settle();
    test_x::request_window_close(display_, window());
    const test_x::Shot guard = settle_away_from(copied);
    keep(guard, "card_manager_guard_1100.png");
    test_png::expect_like_reference(image_of(guard), dir_ / "card_manager_guard_1100.png", "card_manager_guard_1100");
    ASSERT_EQ(xdotool(move(323, 484) + "click 1"), 0); // Keep Editing
    const test_x::Shot kept = settle();
    EXPECT_TRUE(running());
    EXPECT_LT(differing(kept, copied), kept.px.size() / 500) << "the manager as it was before the close";
    EXPECT_GT(differing(kept, guard), kept.px.size() / 50);
    // Closing again and discarding card 2's changes closes the launcher;
    // the card file keeps what was saved.
    test_x::request_window_close(display_, window());
    settle();
    ASSERT_EQ(xdotool(move(502, 484) + "click 1"), 0); // Discard Changes
    EXPECT_EQ(exit_status(), KESTAL_LAUNCH_CLOSED);
    EXPECT_EQ(fake_card::save_names(fake_card::read_file(two_)).size(), 2u);
}

// The launcher of CardManagerWindow, in the child process it starts: the
// test card service over its two cards, the manager opened as the save
// panel's button opens it. Skipped when run on its own.
TEST(CardManagerWindowChild, RunsTheLauncher)
{
    const char *dir = std::getenv(kChildDir), *cards = std::getenv(kChildCards);
    if (!dir || !cards || !std::getenv(kChildTitle))
        GTEST_SKIP() << "the window test runs this in a child process";
    const std::string both = cards, one = both.substr(0, both.find('\n')), two = both.substr(both.find('\n') + 1);
    if (::chdir(dir) != 0)
        _exit(126);
    fake_card::reset();
    fake_card::g.backup[0] = (fs::path(dir) / "backup1").string();
    fake_card::g.backup[1] = (fs::path(dir) / "backup2").string();
    KestalLauncherCSettings settings{};
    KestalLauncherCGameInfo info{};
    info.title = "Card Game";
    info.platform_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.fast_forward_min = 10;
    info.fast_forward_max = 50;
    info.card_service = fake_card::table();
    std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", one.c_str());
    std::snprintf(settings.memcard_path[1], sizeof settings.memcard_path[1], "%s", two.c_str());
    const std::string image = (fs::path(dir) / "start.bin").string();
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, image.c_str());
    cm::open_manager(model.get());
    char out[512] = {};
    const int rc = kestal_launcher_run_window(std::getenv(kChildTitle), &settings, &info, nullptr, image.c_str(), out, sizeof out);
    std::fflush(nullptr);
    _exit(rc);
}

} // namespace
