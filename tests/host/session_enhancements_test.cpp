// The session enhancement reset: the mod-owned values back to the player's
// choices, the order of the calls, the baseline, the plugins' requests and
// each way the session may be refused.
#include "host/audio/audio_output.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/input/pad_sampling.h"
#include "host/title/session_enhancements.h"
#include "present/present_cadence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The calls the reset made, in order, and the answers a test scripts.
struct Script {
    // Holds only what hooks pass to note(). Fixed aspects and content scopes have lists of their
    // own below, so they don't appear in the expected order of calls.
    std::vector<std::string> calls;
    // Null means the plugins activated without error; any text makes the reset refuse the session
    // with that text.
    const char *activation_error = nullptr;
    int immediate_valid = 1;
    bool scope_ok = true;
    std::string scope;
    // The answer for every scope except "invalid", which the fake accepts regardless.
    int scope_accepted = 1;
    int codec_active = 0;
    // Borrowed, not owned: a test that sets it keeps the profile alive for all its runs. Null
    // means no profile.
    const PSXModNetplayProfile *profile = nullptr;
    int netplay_aspect = 0;
    // -100 leaves g_video_vsync alone. Zero could not serve as the mark, since it is a real vsync
    // setting.
    int vsync_set_by_plugin = -100; // a plugin that changes vsync while it activates
    // -1 means no request. 0 is a request of its own, for uncapped loading, so the mark has to be
    // negative.
    int load_multiplier = -1;       // a plugin's load acceleration request
    int release_frames = -1;
    int mode_override = -1;
    std::vector<std::pair<uint32_t, uint32_t>> fixed_aspects;
    std::vector<std::string> content_scopes;
};
// The hooks are lambdas without captures and find their script through this pointer. It is set
// only while a SessionReset test runs, and a recording hook called outside that time would
// dereference null.
Script *s_script = nullptr;

void note(const std::string &call)
{
    s_script->calls.push_back(call);
}

// Hooks that change something leave a note or an entry in a list; hooks that merely answer a
// question read the script silently. The expected order of calls thus lists actions only.
SessionResetHooks recording_hooks()
{
    SessionResetHooks h{};
    // The two notes tell a hook being set from one being cleared, and the order test expects it
    // set.
    h.mod_runtime_set_progress_hook = [](void (*hook)(void)) { note(hook ? "progress hook" : "progress hook null"); };
    h.psx_audio_sync_set_enabled = [](int on) { note("audio sync " + std::to_string(on)); };
    h.mod_controller_source_reset = [] { note("controller source reset"); };
    h.mod_pad_transform_reset = [] {
        note("pad transform reset");
        return 0;
    };
    h.psx_rewind_set_title_blocked = [](int b) {
        note("rewind blocked " + std::to_string(b));
        return 1;
    };
    h.savestate_set_title_blocked = [](int b) {
        note("savestate blocked " + std::to_string(b));
        return 1;
    };
    h.gr_set_texture_filter = [](int f) { note("texture filter " + std::to_string(f)); };
    h.gpu_ws_set_auto_ui_proportional = [](int on) { note("auto ui proportional " + std::to_string(on)); };
    h.psx_mod_set_guest_cycle_scale_gate = [](int open) {
        note("cycle gate " + std::to_string(open));
        return 1;
    };
    h.gpu_ws_set_local_view_only = [](int on) { note("local view only " + std::to_string(on)); };
    h.psx_mod_immediate_begin_session = [](int32_t n) { note("immediate session " + std::to_string(n)); };
    // Plays the part of the plugins: it writes the globals a mod may change, in the middle of the
    // reset. Load and mode requests are written on every run, as -1 when the script makes none, so
    // a request cannot linger from the previous run.
    h.mod_runtime_activate_plugins = [] {
        note("activate plugins");
        if (s_script->vsync_set_by_plugin != -100)
            g_video_vsync = s_script->vsync_set_by_plugin;
        g_mod_load_wall_multiplier = s_script->load_multiplier;
        g_mod_load_release_frames = s_script->release_frames;
        g_mod_controller_mode_override[0] = s_script->mode_override;
    };
    h.mod_runtime_activation_error = [] { return s_script->activation_error; };
    h.psx_audio_sync_target = [](int ms) {
        note("audio target " + std::to_string(ms));
        // The added 5 makes the returned target differ from the requested buffer, so a test can
        // see that the session took the result: 120 becomes 125.
        return ms + 5;
    };
    h.psx_mod_immediate_session_valid = [] { return s_script->immediate_valid; };
    h.mod_runtime_savestate_scope = [](std::string &scope, std::string *error) {
        scope = s_script->scope;
        // The text is written only when the caller passed a place for it; it ends up in the
        // refusal line.
        if (!s_script->scope_ok && error)
            *error = "plan fingerprint missing";
        return s_script->scope_ok;
    };
    h.savestate_set_content_scope = [](const char *scope) {
        s_script->content_scopes.push_back(scope);
        // After a failure the reset marks the scope "invalid", and that call must succeed even in
        // a script that refuses the real scope.
        return std::string(scope) == "invalid" ? 1 : s_script->scope_accepted;
    };
    h.memcard_extension_codec_active = [] { return s_script->codec_active; };
    h.psx_mod_netplay_profile = [] { return s_script->profile; };
    h.psx_mod_netplay_aspect = [] { return s_script->netplay_aspect; };
    // The h here is the lambda's own height parameter and hides the hook table of the same name.
    h.psx_mod_set_fixed_display_aspect = [](uint32_t w, uint32_t h) {
        s_script->fixed_aspects.emplace_back(w, h);
        return 1;
    };
    h.apply_netplay_local_viewport_aspect = [](bool n) { note(std::string("local viewport aspect ") + (n ? "1" : "0")); };
    return h;
}

class SessionReset : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are global, so they are put back both before and after each test.
        host_settings_reset();
        s_script = &script_;
        const SessionResetHooks hooks = recording_hooks();
        session_reset_hooks_install(&hooks);
        // The title's buffer is set and the session's is zero, so a value in audio_buffer_ms after
        // the run must have come from the reset.
        session_.title_audio_buffer_ms = 120;
        session_.audio_buffer_ms = 0;
        session_.p1_pad_mode = 1;
    }
    void TearDown() override
    {
        // The recording hooks go before the script pointer they use is cleared.
        session_reset_hooks_install(nullptr);
        s_script = nullptr;
        host_settings_reset();
    }

    // Runs the reset; its result, with its output in out_ and err_.
    bool run(bool netplay)
    {
        // Both streams are captured on each run and replace the text of the run before.
        // script_.calls is not cleared here, so a test that runs twice collects the calls of both.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = begin_session_enhancements(netplay, session_);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return ok;
    }

    // Looks for an exact call, argument included, without regard to its place; the order has its
    // own test.
    bool called(const std::string &call) const
    {
        return std::find(script_.calls.begin(), script_.calls.end(), call) != script_.calls.end();
    }

    Script script_;
    StartupSession session_;
    std::string out_, err_;
};

TEST_F(SessionReset, EveryModOwnedValueReturnsToItsReset)
{
    // Each mod-owned value starts away from its reset value, so one the reset forgets fails its
    // check below.
    g_mod_controller_mode_override[0] = 2;
    g_direct_shortcut_allowed = 15;
    g_mod_rumble = {1, 200, 1, 77};
    g_p1_claimed_buttons = 0x30;
    g_mod_controller_policy[0] = {[](const PsxControllerPolicyQuery *) { return 1u; }, 2, 1};
    g_mod_disc_speed_divisor = 4;
    g_mod_disc_instant_rate = 9;
    // The title opts in while the live switch is 0. The reset must copy the opt-in across, giving
    // 1, rather than simply clear the switch.
    g_turbo_audio_sink_config_enabled = true;
    g_turbo_audio_sink_enabled = 0;
    g_turbo_load_wall_multiplier = 8;
    g_turbo_load_release_frames = 1;
    g_turbo_loads_enabled = 1;
    g_mod_native_vblank_rate = 1;
    g_mod_texfilter = 2;
    // Two filters are in play: the mod's 2 and the title's 1. The mod's must return to -1 and the
    // title's 1 must be handed to the renderer.
    g_video_texfilter = 1;
    g_ws_adaptive_view = true;
    g_ws_adaptive_max_num = 21;
    g_ws_adaptive_max_den = 10;
    g_ws_auto_ui_proportional_cfg = true;
    g_bezel_path = "bezel.png";
    g_frame_interpolation_blend = 2;
    g_frame_interpolation_source = 1;

    ASSERT_TRUE(run(false)) << err_;
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_mod_rumble.on + g_mod_rumble.strength + g_mod_rumble.pending + g_mod_rumble.vblank, 0u);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    EXPECT_EQ(g_mod_controller_policy[0].callback, nullptr);
    EXPECT_EQ(g_mod_controller_policy[0].initial_mode, 1);
    EXPECT_EQ(g_mod_controller_policy[0].config_capable, 0);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(g_turbo_audio_sink_enabled, 1) << "the title's opt-in";
    EXPECT_EQ(g_turbo_load_wall_multiplier, 0);
    // The scripted plugin asked for nothing (-1), so the reset value of 6 stands and is not
    // overwritten by the request.
    EXPECT_EQ(g_turbo_load_release_frames, 6);
    EXPECT_EQ(g_turbo_loads_enabled, 0);
    EXPECT_EQ(g_mod_native_vblank_rate.load(), 0);
    EXPECT_EQ(g_mod_texfilter, -1);
    EXPECT_TRUE(called("texture filter 1")) << "the title's filter again";
    EXPECT_FALSE(g_ws_adaptive_view);
    EXPECT_EQ(g_ws_adaptive_max_num, 16);
    EXPECT_EQ(g_ws_adaptive_max_den, 9);
    EXPECT_TRUE(called("auto ui proportional 1"));
    EXPECT_EQ(g_bezel_path, "");
    EXPECT_EQ(g_frame_interpolation_blend, 0);
    EXPECT_EQ(g_frame_interpolation_source, 0);
    // 120 from the title goes through the fake sync target, which adds 5.
    EXPECT_EQ(session_.audio_buffer_ms, 125) << "the sync target of the title's buffer";
    EXPECT_EQ(session_.p1_pad_mode, 1) << "no mod forced a mode";
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
    // The title's own settings that the test switched on are put back by hand.
    g_turbo_audio_sink_config_enabled = false;
    g_video_texfilter = 0;
    g_ws_auto_ui_proportional_cfg = false;
}

TEST_F(SessionReset, TheStepsRunInTheirOrder)
{
    // Run under netplay so that the two calls that carry the flag show 1, apart from the zeros of
    // the plain resets.
    ASSERT_TRUE(run(true));
    // Every reset comes before "activate plugins"; one moved after it would wipe out what a plugin
    // had just chosen. The audio target and the local aspect follow, once the plugins have had
    // their say.
    const std::vector<std::string> expected = {
        "progress hook",       "audio sync 0",       "controller source reset", "pad transform reset",
        "rewind blocked 0",    "savestate blocked 0", "texture filter 0",       "auto ui proportional 0",
        "cycle gate 0",        "local view only 0",  "immediate session 1",     "activate plugins",
        "audio target 120",    "local viewport aspect 1",
    };
    EXPECT_EQ(script_.calls, expected);
    // The empty scope is still handed over, exactly once, rather than the call being skipped.
    EXPECT_EQ(script_.content_scopes, std::vector<std::string>{""}) << "no mods: no save-state scope";
}

TEST_F(SessionReset, TheBaselineIsThePlayersChoiceBeforeThePlugins)
{
    // These values, set before the run, stand for the player's choices that the baseline has to
    // hold.
    g_video_vsync = 0;
    g_frame_interpolation = true;
    g_frame_interpolation_fps = 120;
    g_auto_skip_fmv = true;
    g_guest_frame_period_ms = 20.0;
    g_frame_period_ms = 16.5;
    // Emptied so that a captured baseline can only come from this run.
    g_mod_owned_baseline = {};
    // The plugin sets vsync to 2 while it activates. The baseline must already hold 0 by then,
    // while the live value keeps the 2.
    script_.vsync_set_by_plugin = 2;
    ASSERT_TRUE(run(false));
    EXPECT_TRUE(g_mod_owned_baseline.captured);
    EXPECT_EQ(g_mod_owned_baseline.vsync, 0) << "the plugin's vsync is not the player's";
    EXPECT_TRUE(g_mod_owned_baseline.frame_interpolation);
    EXPECT_EQ(g_mod_owned_baseline.frame_interpolation_fps, 120);
    EXPECT_TRUE(g_mod_owned_baseline.auto_skip_fmv);
    EXPECT_EQ(g_mod_owned_baseline.guest_frame_period_ms, 20.0);
    EXPECT_EQ(g_mod_owned_baseline.frame_period_ms, 16.5);
    EXPECT_EQ(g_video_vsync, 2);
    g_video_vsync = 1;
    g_frame_interpolation = false;
    g_frame_interpolation_fps = 0;
    g_auto_skip_fmv = false;
}

TEST_F(SessionReset, LoadAccelerationRequests)
{
    // A multiplier of 0 is a valid request, printed as "uncapped", and -1 is no request. The audio
    // sink ends up on for 2x but off for 1x and uncapped.
    const struct {
        int multiplier;
        int release;
        int sink;
        const char *line;
    } cases[] = {
        {1, 4, 0, "velmorant: mod selected 1x load acceleration (4 release frames)\n"},
        {2, 6, 1, "velmorant: mod selected 2x load acceleration (6 release frames)\n"},
        {0, 3, 0, "velmorant: mod selected uncapped load acceleration (3 release frames)\n"},
        {-1, -1, 0, ""},
    };
    // All rows share one fixture, so each run also has to undo the row before. The last row,
    // without a request, must find turbo loads off although the uncapped row turned them on.
    for (const auto &c : cases) {
        script_.load_multiplier = c.multiplier;
        script_.release_frames = c.release;
        ASSERT_TRUE(run(false));
        EXPECT_EQ(g_turbo_loads_enabled, c.multiplier >= 0 ? 1 : 0) << c.multiplier;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink) << c.multiplier;
        // Without a request there is nothing to compare the multiplier and release frames with.
        if (c.multiplier >= 0) {
            EXPECT_EQ(g_turbo_load_wall_multiplier, c.multiplier);
            EXPECT_EQ(g_turbo_load_release_frames, c.release);
        }
        EXPECT_EQ(out_, c.line);
    }
    g_turbo_loads_enabled = 0;
}

TEST_F(SessionReset, AModeOverrideBecomesPlayerOnesPadMode)
{
    // The override is written during activation, so the pad mode of 1 from SetUp must be replaced
    // after the plugins have run.
    script_.mode_override = 2;
    ASSERT_TRUE(run(false));
    EXPECT_EQ(session_.p1_pad_mode, 2);
    g_mod_controller_mode_override[0] = -1;
}

TEST_F(SessionReset, TheNetplayProfileFixesItsAspect)
{
    PSXModNetplayProfile profile{};
    // Three bits are set, one for each of the three choices tried below, so no choice is ruled
    // out.
    profile.aspects = 0b111;
    script_.profile = &profile;
    // The choice selects the ratio: 2 gives 21:9, 1 gives 16:9 and 0 gives 4:3.
    const struct {
        int choice;
        std::pair<uint32_t, uint32_t> aspect;
    } cases[] = {{2, {21, 9}}, {1, {16, 9}}, {0, {4, 3}}};
    for (const auto &c : cases) {
        // The hook appends, so the list is emptied to prove that each run fixes the aspect exactly
        // once.
        script_.fixed_aspects.clear();
        script_.netplay_aspect = c.choice;
        ASSERT_TRUE(run(true));
        EXPECT_EQ(script_.fixed_aspects, (std::vector<std::pair<uint32_t, uint32_t>>{c.aspect})) << c.choice;
    }
    // Otherwise the 4:3 of the last row would still be in the list and the check for an empty one
    // would fail.
    script_.fixed_aspects.clear();
    ASSERT_TRUE(run(false));
    EXPECT_TRUE(script_.fixed_aspects.empty()) << "without netplay the profile is ignored";
    // The script points at this local profile, so changing it in place changes what the next run
    // sees. The choice is still 0, yet no aspect may be fixed.
    profile.aspects = 0;
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(script_.fixed_aspects.empty()) << "a profile that allows no aspect";
}

TEST_F(SessionReset, EachRefusalHasItsOneLine)
{
    const std::string scope64(64, 'a');
    // arrange turns a default script into one with a single cause of refusal. The netplay column
    // is true for the immediates and the extended cards, whose messages speak of offline and
    // netplay.
    const struct {
        const char *what;
        void (*arrange)(Script &);
        bool netplay;
        const char *line;
    } cases[] = {
        {"activation", [](Script &s) { s.activation_error = "plugin 'x' failed to activate"; }, false,
         "velmorant: plugin 'x' failed to activate\n"},
        {"immediates", [](Script &s) { s.immediate_valid = 0; }, true,
         "velmorant: immediate-selector enhancements are offline-only\n"},
        {"scope not formed", [](Script &s) { s.scope_ok = false; }, false,
         "velmorant: cannot establish save-state scope: plan fingerprint missing\n"},
        {"scope refused",
         [](Script &s) {
             // The scope is formed without error here and then refused when it is set, so the line
             // quotes it. The row above fails one step earlier and prints the hook's own error.
             s.scope = "not hex";
             s.scope_accepted = 0;
         },
         false, "velmorant: cannot establish save-state scope: the save-state scope \"not hex\" was refused\n"},
        {"extended cards", [](Script &s) { s.codec_active = 1; }, true,
         "velmorant: selected mod uses extended memory cards, which are unsupported in netplay\n"},
    };
    for (const auto &c : cases) {
        // A fresh script drops the previous row's cause, so each refusal has only its own.
        script_ = {};
        c.arrange(script_);
        EXPECT_FALSE(run(c.netplay)) << c.what;
        // The whole of standard error is compared, so a second message after the refusal would
        // fail as well.
        EXPECT_EQ(err_, c.line) << c.what;
    }
    script_ = {};
    script_.codec_active = 1;
    EXPECT_TRUE(run(false)) << "extended cards are refused only under netplay";
    script_ = {};
    script_.scope_ok = false;
    // The result is not looked at because the table has already covered the refusal. What counts
    // is that "invalid" is the only scope set.
    run(false);
    EXPECT_EQ(script_.content_scopes, std::vector<std::string>{"invalid"}) << "a failed scope is marked invalid";
    script_ = {};
    script_.scope = scope64;
    EXPECT_TRUE(run(false));
    // A well-formed scope is passed on unchanged and set once.
    EXPECT_EQ(script_.content_scopes, std::vector<std::string>{scope64});
}

TEST(SessionResetDefaults, AbsentSubsystemsLetTheSessionStart)
{
    // With null installed, the table answers with its built-in defaults, and these let a session
    // begin without any fakes.
    session_reset_hooks_install(nullptr);
    psx_audio_sync_set_enabled(1);
    // Audio sync is on with a target of 60 beforehand. The session must end with sync off and the
    // title's 90, not with anything derived from that 60.
    ASSERT_EQ(psx_audio_sync_set_target(60), 1);
    StartupSession session;
    session.title_audio_buffer_ms = 90;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(begin_session_enhancements(false, session));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_audio_sync_enabled(), 0) << "a session starts without audio sync";
    EXPECT_EQ(session.audio_buffer_ms, 90) << "audio sync is off: the title's buffer";
    // The default check accepts 64 lowercase digits or an empty scope. The same length in
    // uppercase and the short "abc" are refused.
    EXPECT_EQ(g_session_reset.savestate_set_content_scope(std::string(64, 'f').c_str()), 1);
    EXPECT_EQ(g_session_reset.savestate_set_content_scope(std::string(64, 'F').c_str()), 0);
    EXPECT_EQ(g_session_reset.savestate_set_content_scope("abc"), 0);
    EXPECT_EQ(g_session_reset.savestate_set_content_scope(""), 1) << "the slots' scope itself";
}

} // namespace
