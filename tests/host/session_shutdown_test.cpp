// Session shutdown and the netplay session controls: the order in which a
// session's subsystems are released, recorded by fakes in the session and
// present tables; the netplay exits, with the process's exit code; the
// start-failure line of a real run of the program.
#include "core/exec/crash_report.h"
#include "core/exec/scheduler.h"
#include "host/common/host_settings.h"
#include "host/session/netplay_session.h"
#include "host/session/session_shutdown.h"
#include "host/startup/console_wiring.h"
#include "present/present_cadence.h"
#include "present/present_hooks.h"
#include "present/vblank_presenter.h"

#include "program_run.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// What the fakes answer, and what they saw.
struct FakeSession {
    // These flags are what the teardown asks about before it releases audio, renderers and menu.
    // They start false, so a test turns on just the parts it wants present.
    bool audio_open = false;
    bool ring_ready = false;
    bool vk_active = false;
    bool gl_active = false;
    bool menu_attached = false;
    // Zero means no boot mismatch has been seen.
    uint32_t mismatch_since_ms = 0;
    // A death test runs in a child process, whose log the parent cannot read; standard error is
    // the one channel that reaches its matcher.
    bool echo = false; // also write each call to standard error
    Log log;
};

// Kept at namespace scope because the hook lambdas capture nothing.
FakeSession s_fake;

void note(const std::string &what)
{
    s_fake.log.push_back(what);
    // The brackets come without a newline, so neighbouring calls can be matched as a single string
    // such as "[a][b]".
    if (s_fake.echo)
        std::fprintf(stderr, "[%s]", what.c_str());
}

// Makes a lambda without captures, so the argument has to be something it can use as it stands,
// such as a string literal.
#define RECORD(name) [] { note(name); }

// Only hooks that act write to the log. The ones that answer from s_fake stay silent, so the
// expected lists need no entries for the questions asked.
SessionHooks recording_hooks()
{
    SessionHooks h = {};
    h.local_mouse_clear = RECORD("mouse clear");
    h.close_player = [](int player) { note("close player " + std::to_string(player)); };
    h.netplay_shutdown = RECORD("netplay shutdown");
    h.rewind_shutdown = RECORD("rewind shutdown");
    h.memcard_flush_all = RECORD("memcard flush");
    h.boot_mismatch_since_ms = [] { return s_fake.mismatch_since_ms; };
    h.lobby_clear_ready = RECORD("lobby ready none");
    h.lobby_clear_launch_pending = RECORD("lobby launch pending clear");
    h.clear_return_to_lobby = RECORD("return to lobby clear");
    h.overlay_autocompile_shutdown = RECORD("overlay autocompile shutdown");
    h.overlay_autocapture_shutdown = RECORD("overlay autocapture shutdown");
    h.overlay_capture_wait_pending = RECORD("overlay capture wait");
    h.overlay_capture_write_json = RECORD("overlay capture json");
    h.audio_device_open = [] { return s_fake.audio_open ? 1 : 0; };
    h.audio_stream_clear = RECORD("audio stream clear");
    h.audio_device_close = RECORD("audio device close");
    h.audio_ring_ready = [] { return s_fake.ring_ready ? 1 : 0; };
    h.audio_ring_release = RECORD("audio ring release");
    h.debug_server_shutdown = RECORD("debug server shutdown");
    h.vk_active = [] { return s_fake.vk_active ? 1 : 0; };
    h.vk_shutdown = RECORD("vulkan shutdown");
    h.gl_active = [] { return s_fake.gl_active ? 1 : 0; };
    h.gl_render_thread_stop = RECORD("gl render thread stop");
    h.gl_shutdown = RECORD("gl shutdown");
    h.menu_provider_attached = [] { return s_fake.menu_attached ? 1 : 0; };
    h.menu_provider_release = RECORD("menu provider release");
    h.destroy_window = RECORD("window destroy");
    h.clear_netplay_presentation = RECORD("netplay presentation clear");
    // The value is part of the entry, so the tests also pin that the teardown passes 0 to both
    // switches.
    h.gl_set_cpu_auth_dual = [](int on) { note("gl cpu auth dual " + std::to_string(on)); };
    h.sw_set_faithful_authority = [](int on) {
        note("sw faithful authority " + std::to_string(on));
        return 0;
    };
    return h;
}

// Pacing reaches the latency ring with the swap interval the cadence
// policy chose.
PresentHostHooks recording_present()
{
    PresentHostHooks h = {};
    h.latency_set_present_mode = [](int interval) { note("pacing " + std::to_string(interval)); };
    return h;
}

class SessionShutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new FakeSession empties the log and takes every subsystem away again.
        s_fake = FakeSession{};
        const SessionHooks session = recording_hooks();
        session_hooks_install(&session);
        const PresentHostHooks present = recording_present();
        present_host_hooks_install(&present);
        // A 59.94 Hz panel under an NTSC guest with vsync asked for: the
        // policy swaps with interval 1 unless netplay holds vsync off.
        host_settings_reset();
        present_cadence_reset();
        present_configure(PresentSettings{});
        g_host_refresh_hz = 59.94;
        // The default here is a session started outside the lobby, in which a netplay failure ends
        // the process. Tests of the return to the lobby set this to true.
        g_netplay_from_lobby = false;
        g_netplay_exit_reason_text = nullptr;
        // Called directly because the fake clear_return_to_lobby only makes a log entry and leaves
        // the real request standing.
        psx_clear_return_to_lobby();
    }
    void TearDown() override
    {
        psx_console_wire(); // the hooks start-up installs
        present_host_hooks_install(nullptr);
        present_configure(PresentSettings{});
        present_cadence_reset();
        g_netplay_from_lobby = false;
        g_netplay_exit_reason_text = nullptr;
        psx_clear_return_to_lobby();
        // netplay_soft_exit leaves its reason here, and it would otherwise show up in later tests.
        psx_crash_trace_set_exit_origin(nullptr);
    }
};

TEST_F(SessionShutdown, TheRuntimeEndsInItsOrder)
{
    s_fake.audio_open = s_fake.ring_ready = true;
    shutdown_runtime();
    // The full list is compared, so a swapped, missing or extra call fails. Memory cards are
    // flushed after netplay and rewind have stopped, the audio ring goes only after its device is
    // closed, and the debug server is last.
    EXPECT_EQ(s_fake.log,
              (Log{"mouse clear", "netplay shutdown", "rewind shutdown", "memcard flush",
                   "overlay autocompile shutdown", "overlay autocapture shutdown", "overlay capture wait",
                   "overlay capture json", "audio stream clear", "audio device close", "audio ring release",
                   "close player 0", "debug server shutdown"}));
}

TEST_F(SessionShutdown, WithoutAudioTheRuntimeStillClosesThePlayerAndTheDebugServer)
{
    shutdown_runtime();
    EXPECT_EQ(s_fake.log, (Log{"mouse clear", "netplay shutdown", "rewind shutdown", "memcard flush",
                               "overlay autocompile shutdown", "overlay autocapture shutdown", "overlay capture wait",
                               "overlay capture json", "close player 0", "debug server shutdown"}));

    s_fake.log.clear();
    s_fake.ring_ready = true; // a ring without a device is released alone
    shutdown_runtime();
    // The eight calls up to "overlay capture json" don't depend on audio, so index 8 is the first
    // place where an audio call can appear. The stream clear and device close that would come
    // first are absent.
    EXPECT_EQ(s_fake.log[8], "audio ring release");
}

TEST_F(SessionShutdown, TheGameSessionEndsInItsOrderAndKeepsTheLobby)
{
    s_fake.audio_open = s_fake.ring_ready = s_fake.vk_active = s_fake.gl_active = s_fake.menu_attached = true;
    // Set as if netplay held vsync off, so the teardown has something to restore; this is where
    // the leading "pacing 1" comes from.
    g_netplay_vsync_forced_off = 1;
    teardown_game_session_keep_lobby();
    // Unlike shutdown_runtime, this path leaves the mouse, the overlays and the debug server
    // alone, since the program goes on to the lobby. The OpenGL render thread is stopped and the
    // menu provider released before OpenGL itself is shut down, and the window is destroyed after
    // both renderers.
    EXPECT_EQ(s_fake.log,
              (Log{"pacing 1", "netplay shutdown", "rewind shutdown", "memcard flush", "audio stream clear",
                   "audio device close", "audio ring release", "close player 0", "vulkan shutdown",
                   "gl render thread stop", "menu provider release", "gl shutdown", "window destroy",
                   "netplay presentation clear", "gl cpu auth dual 0", "sw faithful authority 0", "lobby ready none",
                   "lobby launch pending clear", "return to lobby clear"}));
    EXPECT_EQ(g_netplay_vsync_forced_off.load(), 0);
}

TEST_F(SessionShutdown, ATeardownSkipsWhatIsNotThere)
{
    s_fake.menu_attached = true; // a provider without OpenGL is not released here
    // Nothing holds vsync off here, so the log starts with the netplay shutdown and has no pacing
    // entry.
    teardown_game_session_keep_lobby();
    EXPECT_EQ(s_fake.log,
              (Log{"netplay shutdown", "rewind shutdown", "memcard flush", "close player 0", "window destroy",
                   "netplay presentation clear", "gl cpu auth dual 0", "sw faithful authority 0", "lobby ready none",
                   "lobby launch pending clear", "return to lobby clear"}));
}

TEST_F(SessionShutdown, NetplayHoldsVsyncOffUntilPacingIsRestored)
{
    // Taking hold applies interval 0 at once, and letting go applies the policy's 1 again.
    netplay_host_present_uncap();
    EXPECT_EQ(g_netplay_vsync_forced_off.load(), 1);
    netplay_release_vsync();
    netplay_release_vsync(); // nothing held any more: nothing applied
    EXPECT_EQ(s_fake.log, (Log{"pacing 0", "pacing 1"}));
    EXPECT_EQ(g_netplay_vsync_forced_off.load(), 0);
}

TEST_F(SessionShutdown, ANetplayFailureFromTheLobbyReturnsThere)
{
    // This flag decides the outcome: the call returns here, while the death test below, without
    // it, sees the process end.
    g_netplay_from_lobby = true;
    g_netplay_vsync_forced_off = 1;
    testing::internal::CaptureStdout();
    netplay_soft_exit("netplay_link_stall");
    // The console line carries the raw reason, whereas the player gets the sentence checked next.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: netplay ended (netplay_link_stall) — returning to lobby\n");
    EXPECT_STREQ(g_netplay_exit_reason_text, "The match ended: could not connect to the other player in time.");
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "netplay_link_stall");
    EXPECT_NE(psx_return_to_lobby_requested(), 0);
    // Just pacing and netplay are dealt with at this point. The mouse clear that opens a runtime
    // shutdown is absent.
    EXPECT_EQ(s_fake.log, (Log{"pacing 1", "netplay shutdown"})) << "the runtime is not shut down";

    testing::internal::CaptureStdout();
    // Without a reason the line shows "?", and the player's text from the first exit is replaced
    // by null instead of lingering.
    netplay_soft_exit(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: netplay ended (?) — returning to lobby\n");
    EXPECT_EQ(g_netplay_exit_reason_text, nullptr);
}

TEST_F(SessionShutdown, APeerLeavingOverABootMismatchIsTheMismatch)
{
    g_netplay_from_lobby = true;
    // With a mismatch time other than zero, a peer's disconnect is reported as the mismatch, in
    // the printed line and in the exit origin alike.
    s_fake.mismatch_since_ms = 1234;
    testing::internal::CaptureStdout();
    netplay_soft_exit("netplay_peer_disconnect");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: netplay ended (netplay_boot_mismatch) — returning to lobby\n");
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "netplay_boot_mismatch");
}

using SessionShutdownDeathTest = SessionShutdown;

// EXPECT_EXIT runs its statement in a child process, so three exits fit in one test and the
// parent's session is untouched.
TEST_F(SessionShutdownDeathTest, ANetplayFailureEndsTheProcessWithAFailureCode)
{
    s_fake.echo = true;
    // The player's message is printed before the runtime shutdown, which begins with its usual
    // mouse clear and netplay shutdown.
    EXPECT_EXIT(netplay_soft_exit("netplay_peer_disconnect"), testing::ExitedWithCode(1),
                testing::HasSubstr("velmorant: The match ended: the other player left or stopped responding.\n"
                                   "[mouse clear][netplay shutdown]"));
    // A failed start shuts netplay down ahead of the runtime's own sequence, so here it precedes
    // the mouse clear. It prints no message of its own on this path, yet still exits with 1.
    EXPECT_EXIT(netplay_soft_exit("netplay_start_failed"), testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr("[netplay shutdown][mouse clear]"),
                               testing::Not(testing::HasSubstr("velmorant:"))));
    // An exit without a reason is an ordinary end: code 0, no message, and the runtime shutdown
    // carried through to its last step.
    EXPECT_EXIT(netplay_soft_exit(nullptr), testing::ExitedWithCode(0),
                testing::AllOf(testing::Not(testing::HasSubstr("velmorant:")),
                               testing::EndsWith("[debug server shutdown]")));
}

TEST_F(SessionShutdown, TheStartFailureLine)
{
    PsxNetplayConfig config;
    // The bind address in the expected line comes from these defaults; only slot and peer are set
    // by the test.
    psx_netplay_config_defaults(&config);
    config.slot = 1;
    std::snprintf(config.peer_addr, sizeof config.peer_addr, "192.168.1.20:7777");
    testing::internal::CaptureStderr();
    netplay_start_failure(-1, config);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: netplay start failed (-1) — This build has no netplay: it was built without the netplay "
              "library. (slot=1 bind=127.0.0.1:7777 peer=192.168.1.20:7777)\n");

    // With every byte filled, the line must stop after 63 characters and go on with " peer="
    // rather than read on past the field.
    std::memset(config.bind_addr, 'b', sizeof config.bind_addr); // no terminator
    testing::internal::CaptureStderr();
    netplay_start_failure(-1, config);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().find("bind=" + std::string(63, 'b') + " peer=") !=
                std::string::npos);
}

TEST(NetplayStart, AStartInThisBuildFailsWithItsLineAndExitCode)
{
    // This test runs the real program, so it lays out a folder with the executable and a BIOS
    // image under bios for it to start from.
    test_files::ScratchDir dir;
    test_files::link_or_copy(VELMORANT_PROGRAM, dir / "velmorant");
    fs::create_directories(dir / "bios");
    // The image is there so that a missing BIOS cannot be what stops the run.
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    const test_process::Outcome run =
        test_process::run(dir / "velmorant", {"--netplay", "--net-slot", "1", "--net-peer", "10.0.0.2:7000"}, dir.path(), {"PSX_HEADLESS=1"});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    // The failure line has to be the last thing on standard error, with nothing printed after it
    // on the way out.
    EXPECT_THAT(run.err, testing::EndsWith("velmorant: netplay start failed (-1) — This build has no netplay: it was "
                                           "built without the netplay library. (slot=1 bind=127.0.0.1:7777 peer=10.0.0.2:7000)\n"));
    EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("executing from"))) << "the guest never starts";
}

TEST(StartupEnvironment, UnsignedNumbersOfAnyBase)
{
    // The prefix picks the base: 0x10 is 16, 010 is octal 8 and 42 is decimal. 0xA000E35C is too
    // large for a signed 32-bit number and must come through whole. An empty value and an unset
    // variable both give the fallback, 7.
    const struct {
        const char *value;
        uint32_t expected;
    } cases[] = {{"0x10", 16}, {"0X1f", 31}, {"010", 8}, {"42", 42}, {"0xA000E35C", 0xA000E35Cu}, {"", 7}, {nullptr, 7}};
    for (const auto &c : cases) {
        // A null value stands for the unset variable, which the label below prints as "unset".
        test_support::ScopedEnv env("PSX_PARITY_TCB", c.value);
        EXPECT_EQ(startup_env_u32("PSX_PARITY_TCB", 7), c.expected) << (c.value ? c.value : "unset");
    }
}

} // namespace
