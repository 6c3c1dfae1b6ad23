// The netplay road in a real launcher window on an X server of the test's
// own: a child process runs the launcher as a host that lends the scripted
// netplay service (three LAN lobbies, a lobby server with accounts), and
// xdotool goes NETPLAY, the sign-in page and back, LAN, the footer's
// dialogs, a double click on a lobby, a chat line with an emoji, "Leave
// Lobby", the lobby again and the host's PLAY, which ends the launcher with
// the match's launch record in the settings. Each view and dialog is
// compared with its reference picture.
#include "../host/x_demo.h"
#include "fake_netplay.h"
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace np = fake_netplay;

constexpr const char *kChildDir = "VELMORANT_NETPLAY_CHILD_DIR";
constexpr const char *kChildTitle = "VELMORANT_NETPLAY_CHILD_TITLE";
constexpr uint32_t kSession = 0x5EED;
// The chat line typed: "gg" and a thumbs-up.
constexpr const char *kChatLine = "gg \xF0\x9F\x91\x8D";

bool wait_for(const std::function<bool()> &done, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Places in the 1100 x 880 window.
struct Point {
    int x, y;
};
constexpr Point kNetplayButton{769, 819}, kOnlineCard{678, 276}, kBackOnPage{56, 310}, kLanCard{234, 276};
constexpr Point kJoinDirect{980, 819}, kJoinDirectCancel{369, 578}, kHostLobby{118, 819}, kHostCancel{373, 601};
constexpr Point kSecondLobby{300, 226}, kChatInput{845, 745}, kChatSend{1039, 745}, kLeaveLobby{98, 819};
constexpr Point kLobbyPlay{970, 819};

class NetplayWindow : public test_x::DemoWindowTest {
protected:
    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no xdotool on this machine";
        start_server();
        if (IsSkipped() || HasFatalFailure())
            return;
        test_files::write_text(dir_ / "start.bin", "start");
        // The launcher finds its fonts and pictures beside the program: a
        // link to this program in the scratch folder, beside the assets.
        std::error_code ec;
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), dir_ / "test_launcher", ec);
        if (ec)
            fs::copy_file(fs::read_symlink("/proc/self/exe"), dir_ / "test_launcher");
        fs::create_directory_symlink(VELMORANT_ASSETS_DIR, dir_ / "assets");
    }
    void TearDown() override
    {
        if (program_ > 0)
            kill(program_, SIGKILL);
        DemoWindowTest::TearDown();
    }
    // A fresh run of this program that runs only NetplayWindowChild.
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
        setenv(kChildTitle, kTitle, 1);
        execl((dir_ / "test_launcher").c_str(), "test_launcher", "--gtest_filter=NetplayWindowChild.RunsTheLauncher",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string window_id()
    {
        const std::string search = "DISPLAY=" + display_name_ + " timeout 10 xdotool search --name '" + kTitle + "'";
        std::string w;
        if (FILE *p = popen(search.c_str(), "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, p))
                w = std::to_string(std::strtoul(buf, nullptr, 10));
            pclose(p);
        }
        return w;
    }
    std::string move(Point p) const
    {
        return "mousemove --window " + w_ + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " sleep 0.3 ";
    }
    void click(Point p) { ASSERT_EQ(xdotool(move(p) + "click 1"), 0); }
    static test_png::Image image_of(const test_x::Shot &s)
    {
        test_png::Image im;
        im.width = s.w;
        im.height = s.h;
        for (uint32_t p : s.px)
            im.rgb.insert(im.rgb.end(),
                          {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
        return im;
    }
    // The window once it matches the reference (or stops changing), kept
    // in the scratch folder and compared.
    void expect_view(const std::string &name)
    {
        const std::string ref = "netplay_" + name + "_1100";
        test_x::Shot s;
        wait_for([&] {
            s = shot(window());
            return test_png::looks_like_reference(image_of(s), ref);
        }, 8000);
        const test_png::Image im = image_of(s);
        const fs::path png = dir_ / (ref + ".png");
        stbi_write_png(png.c_str(), im.width, im.height, 3, im.rgb.data(), im.width * 3);
        test_png::expect_like_reference(im, png, ref);
    }
    int exit_status()
    {
        int status = 0;
        if (!wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }))
            return -1;
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string child_file(const char *name) const { return test_files::read_text(dir_ / name); }

    std::string w_;
};

TEST_F(NetplayWindow, LanLobbyChatLeaveAndPlay)
{
    run_launcher();
    ASSERT_TRUE(wait_for([&] { return window() != 0; })) << "no launcher window";
    ASSERT_TRUE(wait_for([&] {
        const test_x::Shot s = shot(window());
        return s.w == 1100 && s.h == 880 && s.at(550, 440) != 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    w_ = window_id();
    ASSERT_FALSE(w_.empty());
    click(kNetplayButton);
    expect_view("mode");
    click(kOnlineCard); // accounts offered, not signed in
    expect_view("sign_in");
    click(kBackOnPage);
    click(kLanCard);
    expect_view("lan");
    click(kJoinDirect);
    expect_view("join_direct");
    click(kJoinDirectCancel);
    click(kHostLobby);
    expect_view("host_lobby");
    click(kHostCancel);
    ASSERT_EQ(xdotool(move(kSecondLobby) + "click --repeat 2 --delay 80 1"), 0);
    expect_view("lobby");
    click(kChatInput);
    ASSERT_EQ(xdotool(std::string("type --delay 120 '") + kChatLine + "'"), 0);
    // Send, not Enter: the X server's keymap changes while xdotool types
    // the emoji, and the toolkit drops the next key press.
    click(kChatSend);
    ASSERT_EQ(xdotool(move(Point{600, 120})), 0); // off the input: no cursor in the picture
    expect_view("lobby_chat");
    click(kLeaveLobby);
    ASSERT_EQ(xdotool(move(kLanCard)), 0); // where the pointer was for the first picture
    expect_view("lan_left");
    ASSERT_EQ(xdotool(move(kSecondLobby) + "click --repeat 2 --delay 80 1"), 0);
    expect_view("lobby"); // back in, the chat it had gone with the leave
    click(kLobbyPlay);
    EXPECT_EQ(exit_status(), KESTAL_LAUNCH_PLAY);
    const std::string calls = child_file("calls.txt");
    EXPECT_NE(calls.find(std::string("chat_send(") + kChatLine + ")\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("leave_lobby\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("join_lobby(lan:192.168.1.31:7777,)\n"), std::string::npos) << calls;
    EXPECT_EQ(child_file("launch.txt"), "ready 1 session " + std::to_string(kSession) + "\n");
}

// The test host of NetplayWindow, in the child process it starts: a game
// record that lends the scripted service, whose join puts this player in
// the lobby as its host and whose match start offers the launch record.
// Skipped when run on its own.
TEST(NetplayWindowChild, RunsTheLauncher)
{
    const char *dir = std::getenv(kChildDir);
    if (!dir || !std::getenv(kChildTitle))
        GTEST_SKIP() << "the window test runs this in a child process";
    if (::chdir(dir) != 0)
        _exit(126);
    np::reset();
    np::g.in_lobby = 0;
    np::g.connected = 1;
    np::g.accounts = 1;
    np::g.room_max = 2;
    for (int i = 0; i < 3; ++i) {
        const std::string id = "lan:192.168.1." + std::to_string(30 + i) + ":7777";
        KestalLauncherCNetplayLobby l = np::lobby(id.c_str(), 2);
        std::snprintf(l.name, sizeof l.name, "%s", i == 0 ? "Ada's Lobby" : i == 1 ? "Bo's Lobby" : "Cy's Lobby");
        l.player_count = 1;
        l.latency_ms = 12 + 10 * i;
        np::g.lobbies.push_back(l);
    }
    np::g.addresses = {KestalLauncherCNetplayAddress{"192.168.1.20", "eth0"}};
    static KestalLauncherCNetplayCallbacks table = np::table();
    table.in_lobby = [](void *) { return np::g.in_lobby; };
    table.join_lobby = [](void *, const KestalLauncherCNetplayLobby *l, const char *password, const char *) {
        np::g.calls.push_back(std::string("join_lobby(") + l->id + "," + password + ")");
        np::g.in_lobby = np::g.is_host = 1;
        np::g.members = {np::member(0, "Ann", 1, 1), np::member(1, "Bo")};
        return 0;
    };
    table.leave_lobby = [](void *) {
        np::g.calls.push_back("leave_lobby");
        np::g.in_lobby = 0;
        np::g.chat.clear();
    };
    table.chat_send = [](void *, const char *text) {
        np::g.calls.push_back(std::string("chat_send(") + text + ")");
        KestalLauncherCNetplayChatLine line{};
        std::snprintf(line.name, sizeof line.name, "Ann");
        std::snprintf(line.text, sizeof line.text, "%s", text);
        line.own = 1;
        line.sequence = static_cast<uint32_t>(np::g.chat.size() + 1);
        np::g.chat.push_back(line);
        return 0;
    };
    table.start_match = [](void *, const KestalLauncherCSettings *) {
        np::g.calls.push_back("start_match");
        np::g.launch_ready = np::g.launch_answer = 1;
        np::g.launch.ready = 1;
        np::g.launch.session_id = kSession;
        return 0;
    };
    KestalLauncherCSettings settings{};
    std::snprintf(settings.player_name, sizeof settings.player_name, "Ann");
    KestalLauncherCGameInfo info{};
    info.title = "Netplay Game";
    info.platform_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.fast_forward_min = 10;
    info.fast_forward_max = 50;
    info.player_count = 2;
    info.netplay = &table;
    info.offers_netplay = 1;
    info.disc_verify = [](const char *, KestalLauncherCDiscVerify *v) {
        std::snprintf(v->serial, sizeof v->serial, "SLUS-00001");
        std::snprintf(v->region, sizeof v->region, "NTSC-U");
        std::snprintf(v->sha256, sizeof v->sha256, "%064d", 5);
        v->identified = v->verdict = v->content_ok = 1;
        return 1;
    };
    const std::string image = (fs::path(dir) / "start.bin").string();
    char out[512] = {};
    const int rc = kestal_launcher_run_window(std::getenv(kChildTitle), &settings, &info, nullptr, image.c_str(), out,
                                              sizeof out);
    std::ofstream calls("calls.txt");
    for (const std::string &c : np::g.calls)
        calls << c << "\n";
    std::ofstream launch("launch.txt");
    launch << "ready " << settings.netplay_launch.ready << " session " << settings.netplay_launch.session_id << "\n";
    calls.close();
    launch.close();
    std::fflush(nullptr);
    _exit(rc);
}

} // namespace
