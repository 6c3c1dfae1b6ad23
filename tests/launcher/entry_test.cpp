// The launcher's entry point without the window: the netplay launch-record
// hand-off with its ".status" line (refusals, escaping, record sizes, a
// settled match), the picker self-test and the remembered relaunch
// executable; and, on SDL's offscreen driver, the window a second call
// opens once the hand-off variable is gone, and the answer when the window
// or its OpenGL context cannot be made.
#include "launcher_debug.h"
#include "launcher_entry.h"
#include "launcher_platform.h"

#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_text;

// A netplay layer whose answers the test sets.
struct FakeNetplay {
    const char *refusal = nullptr; // ingest's reason; null accepts
    // Becomes the ready flag that take hands out; false stands for a match the layer could not
    // settle.
    bool settle = true;
    int consumed = 0;
    std::string ingested;
};

// Zero means the record was accepted. The test is for a null refusal, not an empty one, so an
// empty string still refuses but leaves the launcher without a reason.
int ingest(void *user, const char *text, char *reason, size_t size)
{
    auto *n = static_cast<FakeNetplay *>(user);
    n->ingested = text;
    if (!n->refusal)
        return 0;
    std::snprintf(reason, size, "%s", n->refusal);
    return 1;
}

// Answers 1 and fills in the session and slot even when the match is not settled, so ready is what
// tells the two outcomes apart.
int take(void *user, KestalLauncherCNetplayLaunch *out)
{
    auto *n = static_cast<FakeNetplay *>(user);
    out->ready = n->settle ? 1 : 0;
    out->session_id = 77;
    out->local_slot = 1;
    return 1;
}

void consumed(void *user)
{
    ++static_cast<FakeNetplay *>(user)->consumed;
}

const char *last_error(void *)
{
    return "peer left";
}

// Wires the launcher's callback table to fake_ and puts a readable record on disk before the test
// body runs. Tests change fake_, info_ or the record file and then call run.
class NetplayHandoff : public ::testing::Test {
protected:
    NetplayHandoff()
    {
        table_.user = &fake_;
        table_.ingest_launch_record = ingest;
        table_.launch_get = take;
        table_.launch_done = consumed;
        table_.last_error = last_error;
        info_.netplay = &table_;
        record_ = (dir_ / "match.launch").string();
        write_text(record_, "{\"match\": 1}");
    }

    // Sets the variable anew on each call, so one test can hand off several times although the
    // launcher clears it every time.
    int run(KestalLauncherCGameInfo *info, const char *initial = "/discs/game.cue")
    {
        test_support::ScopedEnv env("KESTAL_NETPLAY_LAUNCH", record_.c_str());
        const int code = kestal_launcher_run_window("t", &settings_, info, nullptr, initial, out_, sizeof out_);
        // Checked while env is still in scope, so a null here is the launcher's own doing and not
        // the end of the scope.
        EXPECT_EQ(std::getenv("KESTAL_NETPLAY_LAUNCH"), nullptr) << "cleared for the rest of the process";
        return code;
    }

    std::string status() const { return read_text(record_ + ".status"); }

    test_files::ScratchDir dir_;
    std::string record_;
    FakeNetplay fake_;
    KestalLauncherCNetplayCallbacks table_{};
    KestalLauncherCGameInfo info_{};
    KestalLauncherCSettings settings_{};
    // The starting text is a marker: a call that ends without a game to play must leave it as it
    // is.
    char out_[1024] = "untouched";
};

TEST_F(NetplayHandoff, WithoutANetplayTableTheGameMustBeUpdated)
{
    info_.netplay = nullptr;
    EXPECT_EQ(run(&info_), KESTAL_LAUNCH_CLOSED);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not "
                        "negotiate itself; update the game\"}\n");
    EXPECT_STREQ(out_, "untouched");
    // A null game record must end like a record without a netplay table, so the launcher has to
    // test info before it reads info->netplay.
    EXPECT_EQ(run(nullptr), KESTAL_LAUNCH_CLOSED) << "no game record at all";
}

TEST_F(NetplayHandoff, TheReasonIsEscaped)
{
    // Holds quotes, one backslash before path, a tab before here and a two-byte UTF-8 letter. The
    // status line must escape the quotes and the backslash, turn the tab into a space and pass the
    // UTF-8 bytes through.
    fake_.refusal = "bad \"seat\" C:\\path\there \xC3\xA9";
    EXPECT_EQ(run(&info_), KESTAL_LAUNCH_CLOSED);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"bad \\\"seat\\\" C:\\\\path here \xC3\xA9\"}\n");
    EXPECT_EQ(fake_.ingested, "{\"match\": 1}");
    // A refusal with an empty reason must still give the reader a sentence, so the launcher falls
    // back to its own wording.
    fake_.refusal = "";
    run(&info_);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game refused the launch record\"}\n");
}

TEST_F(NetplayHandoff, RecordsMissingEmptyOrTooLarge)
{
    struct Case {
        long size; // -1: no file
        const char *why;
    };
    // 4194305 is 4 * 1024 * 1024 + 1, one byte over the limit that the last check of this test
    // meets exactly.
    const Case kCases[] = {
        {-1, "cannot read the launch record "},
        {0, "is empty or too large"},
        {4194305, "is empty or too large"},
    };
    for (const Case &c : kCases) {
        // Clears the record of the constructor or of the round before. For size -1 nothing is
        // written afterwards, which makes the missing-file case.
        fs::remove(record_);
        if (c.size >= 0)
            write_text(record_, std::string(static_cast<size_t>(c.size), 'x'));
        EXPECT_EQ(run(&info_), KESTAL_LAUNCH_CLOSED);
        EXPECT_NE(status().find(c.why), std::string::npos) << status();
        EXPECT_NE(status().find(record_), std::string::npos) << "the path is named";
    }
    // The content is not JSON, but ingest accepts any text while refusal is null, so the size
    // alone decides the outcome.
    write_text(record_, std::string(4194304, 'x'));
    EXPECT_EQ(run(&info_), KESTAL_LAUNCH_PLAY) << "4 MiB exactly is read";
}

TEST_F(NetplayHandoff, AnUnsettledMatchNamesTheLayersError)
{
    // take still returns 1 here, so the launcher has to look at ready and then ask last_error for
    // the text after the colon.
    fake_.settle = false;
    EXPECT_EQ(run(&info_), KESTAL_LAUNCH_CLOSED);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game could not settle the match: peer left\"}\n");
    // launch_done belongs to a settled match; a failed one must not be reported as consumed.
    EXPECT_EQ(fake_.consumed, 0);
}

TEST_F(NetplayHandoff, ASettledMatchPlaysTheInitialImage)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(&info_), KESTAL_LAUNCH_PLAY);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("-> session 77, slot 1"), std::string::npos);
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    // Eleven characters of JSON and the newline that ends the line.
    EXPECT_EQ(status().size(), 12u);
    EXPECT_STREQ(out_, "/discs/game.cue");
    EXPECT_EQ(settings_.netplay_launch.session_id, 77u);
    EXPECT_EQ(fake_.consumed, 1);
    // Without an initial image the match still plays, and the path left in out_ by the first run
    // must be replaced by an empty string.
    EXPECT_EQ(run(&info_, nullptr), KESTAL_LAUNCH_PLAY);
    EXPECT_STREQ(out_, "");
}

TEST(LauncherEntry, ThePickerSelfTestAnswersNoWindow)
{
    test_files::ScratchDir empty;
    test_support::ScopedEnv env("KESTAL_UI_PICKER_SELFTEST", "1");
    // An empty directory as PATH means no file picker program can be found through it, so the
    // self-test ends with result 0 and an empty path.
    env.set("PATH", empty.path().c_str());
    testing::internal::CaptureStdout();
    // Every pointer is null and the size is 0, so the self-test must answer before the launcher
    // touches its arguments.
    EXPECT_EQ(kestal_launcher_run_window(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              KESTAL_LAUNCH_NO_WINDOW);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[picker-selftest] result=0 path=[]"), std::string::npos);
}

TEST(LauncherEntry, NoRelaunchExecutableIsRemembered)
{
    // Left uninitialised on purpose of the checks below: they look at the return value and not at
    // the buffer.
    char buf[64];
    EXPECT_EQ(kestal_launcher_relaunch_exe(nullptr, 64), 0);
    EXPECT_EQ(kestal_launcher_relaunch_exe(buf, 0), 0);
    EXPECT_EQ(kestal_launcher_relaunch_exe(buf, sizeof buf), 0);
}

// The record file is not created, so the first call refuses it, writes a status line and clears
// the variable. The second call then finds no hand-off and has to go on to the window.
TEST(LauncherEntry, AfterTheHandOffTheNextCallOpensTheWindow)
{
    test_files::ScratchDir dir;
    const std::string record = (dir / "r.launch").string();
    test_support::ScopedEnv env("KESTAL_NETPLAY_LAUNCH", record.c_str());
    env.set("SDL_VIDEODRIVER", "offscreen").set("LQX_SCRIPT", "wait:1;quit").set("KESTAL_UI_PICKER_SELFTEST", nullptr);
    KestalLauncherCSettings settings{};
    EXPECT_EQ(kestal_launcher_run_window("t", &settings, nullptr, nullptr, nullptr, nullptr, 0), KESTAL_LAUNCH_CLOSED);
    EXPECT_TRUE(fs::exists(record + ".status"));
    // Removed so that a status file found at the end could come from the second call alone.
    fs::remove(record + ".status");
    // Reset before and after the window call, so that debug script state is not carried into it or
    // out of it.
    launcher_debug_reset();
    testing::internal::CaptureStderr();
    const int code = kestal_launcher_run_window("t", &settings, nullptr, nullptr, nullptr, nullptr, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    launcher_debug_reset();
    if (code == KESTAL_LAUNCH_NO_WINDOW)
        GTEST_SKIP() << "no GL window on this machine: " << err;
    EXPECT_EQ(code, KESTAL_LAUNCH_CLOSED) << err;
    // Both calls end with KESTAL_LAUNCH_CLOSED, so the code alone does not show that a window ran.
    // The script line does: wait:1 and quit are the two commands.
    EXPECT_NE(err.find("[dbg] script: 2 commands"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(record + ".status")) << "no second hand-off";
}

} // namespace

namespace {

TEST(LauncherEntryFailure, NoWindowAnswersNoWindowWithItsMessage)
{
    // SDL has no driver of this name, so SDL_Init fails before any window is tried, whatever the
    // machine offers.
    test_support::ScopedEnv env("SDL_VIDEODRIVER", "no-such-driver");
    env.set("KESTAL_NETPLAY_LAUNCH", nullptr).set("KESTAL_UI_PICKER_SELFTEST", nullptr);
    KestalLauncherCSettings settings{};
    char out[16] = "kept";
    testing::internal::CaptureStderr();
    EXPECT_EQ(kestal_launcher_run_window("t", &settings, nullptr, nullptr, "/x.cue", out, sizeof out),
              KESTAL_LAUNCH_NO_WINDOW);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher] SDL_Init failed: "), std::string::npos);
    EXPECT_STREQ(out, "kept");
}

// SDL's offscreen driver makes its windows through EGL: a library that does
// not load fails the window, and Mesa held to OpenGL 3.0 fails the 3.3
// context the launcher asks for.
TEST(LauncherEntryFailure, AWindowOrContextThatCannotBeMadeAnswersNoWindowWithItsMessage)
{
    test_support::ScopedEnv env("SDL_VIDEODRIVER", "offscreen");
    env.set("KESTAL_NETPLAY_LAUNCH", nullptr).set("KESTAL_UI_PICKER_SELFTEST", nullptr);
    env.set("LQX_SCRIPT", "quit"); // should a window open after all, it closes at once
    LauncherPlatform probe{};
    // Shows first that this machine can make a window and context without the overrides below.
    // Without this probe, a failure in the loop could come from the machine and would prove
    // nothing.
    if (!launcher_platform_open(&probe, "probe", 64, 64))
        GTEST_SKIP() << "no GL window on this machine: " << SDL_GetError();
    launcher_platform_close(&probe);
    struct Case {
        const char *what, *variable, *value, *message;
    };
    const Case kCases[] = {
        {"the window", "SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so", "[launcher] SDL_CreateWindow failed: "},
        {"the context", "MESA_GL_VERSION_OVERRIDE", "3.0", "[launcher] SDL_GL_CreateContext failed: "},
    };
    for (const Case &c : kCases) {
        // Declared inside the loop to cover one round. If the EGL override lasted into the second
        // round, the window would fail again and the context would not be reached.
        test_support::ScopedEnv failing(c.variable, c.value);
        KestalLauncherCSettings settings{};
        char out[16] = "kept";
        testing::internal::CaptureStderr();
        const int code = kestal_launcher_run_window("t", &settings, nullptr, nullptr, "/x.cue", out, sizeof out);
        const std::string err = testing::internal::GetCapturedStderr();
        launcher_debug_reset();
        EXPECT_EQ(code, KESTAL_LAUNCH_NO_WINDOW) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_STREQ(out, "kept") << c.what;
    }
}

} // namespace
