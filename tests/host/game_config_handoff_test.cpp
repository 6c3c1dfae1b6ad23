// The game.toml hand-off: a recording table of receivers compares the calls
// (order and values) for a rich configuration; globals and session values
// are checked after it, and the environment overrides one by one.
#include "host/media/disc_checks.h"
#include "core/bios/idle_skip.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "host/common/host_settings.h"
#include "host/title/game_config_handoff.h"
#include "config/codegen_hash.h"

#include "scoped_env.h"
#include "widescreen_sinks_recorder.h"
#include "scratch_files.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loads a real game.toml, hands it to game_config_handoff with a table of recording receivers, and
// compares what came out. Each recording receiver appends one line of text to g_calls, so a single
// vector shows both the order of the calls and their values. The results that bypass the table are
// read from the returned session, the globals and the captured output. Those globals and the
// environment outlive a test, so the Handoff fixture resets both around each one. The last test
// reads emulated RAM directly, without the fixture.
std::vector<std::string> g_calls;
// Memory of the fake cycle-scale receiver: the set receiver stores here and the config receiver
// reads it back, so the hand-off sees its own setting take effect. SetUp puts it back to 1.
uint32_t g_fake_scale = 1;

// Appends one formatted line to g_calls. The format_string parameter lets the compiler check the
// placeholders against the arguments. Integers and booleans print differently, 1 against true, so
// the expected lines depend on each receiver's parameter type.
template <typename... A>
void note(fmt::format_string<A...> f, A &&...args)
{
    g_calls.push_back(fmt::format(f, std::forward<A>(args)...));
}

// Joins words as eight upper-case hex digits with commas and no spaces: 0x80020000 and 0x80020010
// become 80020000,80020010. A count of zero gives an empty string.
std::string hex_list(const uint32_t *v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += fmt::format("{}{:08X}", i ? "," : "", v[i]);
    return s;
}

// Builds the table of receivers. The lambdas capture nothing, which lets them convert to plain
// function pointers; that is why they record into globals and not into the fixture. Where a
// receiver returns something, the value is chosen here and can steer what the hand-off does next.
HandoffSinks recording_sinks()
{
    HandoffSinks k{};
    k.gpu_ws_set_local_viewport_width_sites = [](const uint32_t *s, int n) { note("width_sites {}", hex_list(s, n)); };
    k.gpu_ws_set_local_viewport_native_wide = [](int on) { note("native_wide {}", on); };
    k.gpu_ws_set_local_viewport_state_gate = [](uint32_t a, const uint32_t *v, int n) {
        note("state_gate {:08X} {}", a, hex_list(v, n));
    };
    k.psx_mod_netplay_profile = []() -> const PSXModNetplayProfile * {
        note("netplay_profile");
        return nullptr;
    };
    k.mod_runtime_set_netplay_content_negotiation = [](bool on) { note("content_negotiation {}", on); };
    k.text_xlate_init = [](const char *root, const char *lang) {
        // Only the folder's last name is recorded, which is what the expected list rebuilds from
        // the scratch folder.
        note("text_xlate_init {} {}", fs::path(root).filename().string(), lang);
    };
    k.psx_idle_skip_set_host_writer = [](void (*w)(uint32_t, uint32_t)) {
        // Function addresses are not fixed, so the pointer is compared here and the outcome
        // recorded as a word.
        note("idle_writer {}", w == psx_host_write_word ? "host" : "other");
    };
    k.psx_idle_skip_set_store_tracker = [](int32_t *t, uint32_t *a, uint32_t *v) {
        // One boolean covers all three pointers; it is true only when each points at its own
        // global.
        note("idle_tracker {}", t == &g_psx_track_last_store && a == &g_guest_last_store_addr &&
                                        v == &g_guest_last_store_val);
    };
    k.psx_idle_skip_set_store_counter_sites = [](const uint32_t *s, int n) { note("idle_sites {}", hex_list(s, n)); };
    k.psx_build_idle_wait_configure = []() {
        note("idle_wait_family");
        return -1;
    };
    k.psx_precise_slice_init_from_env = []() -> const char * {
        note("precise_slice");
        return nullptr;
    };
    k.psx_vsync_query_hle_add_event_horizon_site = [](uint32_t a) { note("horizon {:08X}", a); };
    k.psx_vsync_query_hle_add_extra_event_horizon_site = [](uint32_t a) { note("horizon_extra {:08X}", a); };
    k.psx_projection_scale_load_config = [](const fs::path &p) {
        note("fov_scale {}", p.filename().string());
        // An unusual value, so that finding it in g_fov_scale proves the returned number was
        // stored.
        return 1.25;
    };
    k.gl_renderer_set_texture_window_batching = [](int on) {
        note("texwin_batching {}", on);
        return on;
    };
    k.psx_guest_cycle_scale_set_gated = [](int on) { note("gcs_gated {}", on); };
    k.psx_guest_cycle_scale_ram_gate_clear = []() { note("gcs_clear"); };
    k.psx_guest_cycle_scale_set_ram_reader = [](PsxGcsRamReader r) {
        note("gcs_reader {}", r == gcs_gate_read_ram ? "ram" : "other");
    };
    k.psx_guest_cycle_scale_ram_gate_add = [](uint32_t a, uint32_t s, uint32_t m, uint32_t v) {
        note("gcs_gate {:08X} {} {:08X} {:08X}", a, s, m, v);
        return 1;
    };
    k.psx_guest_cycle_scale_set = [](uint32_t n) {
        note("gcs_set {}", n);
        g_fake_scale = n;
    };
    k.psx_guest_cycle_scale_config = []() { return g_fake_scale; };
    k.psx_draw_distance_set_clamp_sites = [](const PSXDrawDistanceClampSite *s, int n) {
        for (int i = 0; i < n; ++i)
            note("clamp {:08X} {:08X} {} {}", s[i].address, s[i].expected, s[i].reg, s[i].max);
        return n;
    };
    k.psx_mod_immediate_set_sites = [](const PSXModImmediateSite *s, int n) {
        // The whole fixed-size values array is printed, not just value_count entries, so unused
        // slots show up as zeros in the expected line.
        for (int i = 0; i < n; ++i)
            note("immediate {:08X} {:08X} {} {} [{}]", s[i].address, s[i].expected, s[i].group, s[i].value_count,
                 fmt::join(s[i].values, ","));
        return n;
    };
    k.mod_runtime_set_hide_hidden_features = [](bool on) { note("hide_hidden {}", on); };
    k.psx_hle_scheduler_set_default = [](int on) { note("hle_scheduler {}", on); };
    k.sio_set_multitap_port = [](int port2) { note("multitap_port2 {}", port2); };
    k.sio_set_multitap_analog = [](int on) {
        note("multitap_analog {}", on);
        return on;
    };
    k.sio_set_legacy_cfg = [](int on) { note("legacy_cfg {}", on); };
    k.ws = recording_widescreen_sinks();
    return k;
}

// Variables cleared before and after each test. One set in the developer's shell could otherwise
// override the game.toml values under test.
const char *const kEnv[] = {"PSX_IDLE_SKIP",        "PSX_IDLE_SKIP_EXT",        "PSX_GCS_BATCH",
                            "PSX_GUEST_CYCLE_SCALE", "PSX_OVERLAY_REGION_FLOOR", "PSX_GL_FORCE_CPU_PRESENT"};

// Start of every game.toml here. The text ends at 0x80018000 + 0x28000 = 0x80040000, which gives
// the default overlay floor of 0x40000. Three discs with only two serials leave the third without
// an entry, and the capital in Disc2 exercises the upper-casing of keys.
const char kHead[] = R"(
[game]
name = "Rich"
id = "SLUS_012.34"
region = "NTSC-U"
players = 2
exe = "game.exe"
load_address = "0x80018000"
entry_pc = "0x80018100"
text_size = "0x28000"
discs = ["cd/disc1.cue", "cd/Disc2.bin", "cd/disc3.cue"]
disc_serials = ["SLUS-01234", "SLUS-01235"]
disc_crc = "0x1234ABCD"
)";

// Sets a value for nearly every receiver. Some entries test a rule: the automatic resolution must
// win over dynamic_resolution = false, the first gate omits size and mask to get their defaults,
// and the -1 among the immediates must arrive as 65535.
const char kRich[] = R"(
[netplay]
local_viewport = "vertical_split"
local_viewport_aspect = "21:9"
local_viewport_renderer = "projection"
local_viewport_width_sites = ["0x80020000", "0x80020010"]
local_viewport_state_addr = "0x800F0000"
local_viewport_state_values = ["1", "2"]
content_negotiation = true

[vidazeiler]
seeds = "s"

[localization]
default = "ja"
languages = [{code = "en", label = "English"}, {code = "ja"}]

[runtime]
debug_port = 5000
window_title = "Rich Window"
disc_speed = "2x"
instant_max_per_frame = 12
turbo_loads = true
offer_turbo_loads = false
turbo_audio_sink = true
idle_skip = true
idle_skip_store_counters = true
idle_skip_store_counter_sites = ["0x80012340"]
hide_hidden_mod_features = true
openbios = false
hle_scheduler = false
fast_boot = true
overlay_region_floor = "0x80050000"

[load_accel.vsync_query]
func = "0x80011000"
counter_addr = "0x80011100"
gpustat_ptr_addr = "0x80011200"
timer1_ptr_addr = "0x80011300"
timer1_cache_addr = "0x80011400"
event_horizon_sites = ["0x80013000", "0x80013010"]
event_horizon_extra_sites = ["0x80014000"]

[timing]
guest_cycle_scale = 3
guest_cycle_scale_gated = true
[[timing.guest_cycle_scale_gate]]
addr = 0x800A0000
value = 5
[[timing.guest_cycle_scale_gate]]
addr = 0x800A0004
size = 2
mask = 0xFF
value = 7

[video]
internal_resolution = "auto"
dynamic_resolution = false
window_width = 1280
supersample = 2.5
bloom = 0.25
crt_filter = "crt"
scanlines = true
scanline_strength = 0.3
texture_window_batching = true
aspect_ratio = "16:9"
frame_interpolation = true
frame_interpolation_fps = 90

[audio]
buffer_ms = 120
spu_hq = true

[controller]
p1_device = "pad"
p1_mode = "digital"
deadzone = 4000
anti_deadzone = 500
direct_shortcut = "fast_forward"
direct_shortcut_button = "a"
multitap_port = 2
multitap_analog = false
legacy_pad_config = true

[[draw_distance.clamp]]
address = "0x80030000"
expected = "0x25290010"
reg = 9
max = 4096

[[mod_immediate.sites]]
address = "0x80030100"
expected = "0x24020010"
group = 3
values = [1, 65535, -1]
)";

// Fixture that runs the real loader and the real hand-off on a file in a scratch folder, with only
// the receivers replaced. out_ and err_ hold the text of the latest hand-off, while g_calls grows
// over all hand-offs in one test.
class Handoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : kEnv)
            unsetenv(name);
        // The hand-off writes many globals, so without this a check could pass on a value left by
        // an earlier test.
        host_settings_reset();
        disc_checks_reset();
        g_calls.clear();
        g_fake_scale = 1;
        test_files::write_text(dir_ / ".gitignore", "");
    }
    void TearDown() override
    {
        // EnvironmentOverrides leaves its variables set and relies on this loop to remove them.
        for (const char *name : kEnv)
            unsetenv(name);
        host_settings_reset();
        disc_checks_reset();
    }

    // Loads head + tables and hands them off; stdout and stderr captured.
    StartupSession handoff(const std::string &tables)
    {
        // The head must come first, and the added text must open with a table header, or its keys
        // would land in [game]. A second call in the same test replaces the file.
        test_files::write_text(dir_ / "game.toml", std::string(kHead) + tables);
        const VelmorantV4::GameConfig config = VelmorantV4::load_game_config(dir_ / "game.toml");
        StartupSession session;
        // Must live until the hand-off returns: without it the reports that the tests compare
        // would be missing.
        const test_support::ScopedEnv verbose("PSX_VERBOSE", "1"); // the idle-skip and overlay reports
        // Both streams are captured around the hand-off alone, and both captures are ended before
        // returning so that the next call can start new ones.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        game_config_handoff(config, (dir_ / "game.toml").string(), session, recording_sinks());
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return session;
    }

    test_files::ScratchDir dir_;
    std::string out_;
    std::string err_;
};

TEST_F(Handoff, EveryReceiverInOrderWithItsValues)
{
    handoff(kRich);
    // The comparison is exact, so a missing, extra or reordered call fails. The first gate shows
    // the defaults, size 4 and a full mask. The gates are cleared before any is added, and the
    // scale is set after them. Port 2 in game.toml arrives as the flag 1.
    const std::vector<std::string> expected = {
        "width_sites 80020000,80020010",
        "native_wide 0",
        "state_gate 800F0000 00000001,00000002",
        "netplay_profile",
        "content_negotiation true",
        "text_xlate_init " + dir_.path().filename().string() + " ja",
        "idle_writer host",
        "idle_tracker true",
        "idle_sites 80012340",
        "idle_wait_family",
        "precise_slice",
        "horizon 80013000",
        "horizon 80013010",
        "horizon_extra 80014000",
        "fov_scale game.toml",
        "texwin_batching 1",
        "gcs_gated 1",
        "gcs_clear",
        "gcs_reader ram",
        "gcs_gate 800A0000 4 FFFFFFFF 00000005",
        "gcs_gate 800A0004 2 000000FF 00000007",
        "gcs_set 3",
        "clamp 80030000 25290010 9 4096",
        "immediate 80030100 24020010 3 3 [1,65535,65535,0,0,0,0,0,0,0,0,0,0,0,0,0]",
        "multitap_port2 1",
        "multitap_analog 0",
        "legacy_cfg 1",
        "hide_hidden true",
        "hle_scheduler 0",
    };
    EXPECT_EQ(g_calls, expected);
}

TEST_F(Handoff, SessionValuesAndGlobals)
{
    const StartupSession s = handoff(kRich);
    EXPECT_EQ(s.title_name, "Rich");
    EXPECT_EQ(s.title_id, "SLUS_012.34");
    EXPECT_EQ(s.players, 2);
    EXPECT_TRUE(s.disc_crc_expected);
    EXPECT_EQ(s.disc_crc, 0x1234ABCDu);
    EXPECT_EQ(s.audio_buffer_ms, 120);
    EXPECT_EQ(s.default_disc, dir_ / "cd" / "disc1.cue");
    EXPECT_EQ(s.window_title, "Rich Window");
    EXPECT_EQ(s.debug_port, 5000);
    EXPECT_EQ(s.language, "ja");
    ASSERT_EQ(s.languages.size(), 2u);
    EXPECT_EQ(s.disc_speed, "2x");
    EXPECT_EQ(s.instant_max_per_frame, 12u);
    EXPECT_EQ(s.p1_device, "pad");
    // The word digital is stored as mode 2.
    EXPECT_EQ(s.p1_pad_mode, 2);
    EXPECT_EQ(s.p1_deadzone, 4000);
    // The one deadzone key fills both fields; QuietDefaults shows how they differ when it is
    // absent.
    EXPECT_EQ(s.legacy_deadzone, 4000);
    EXPECT_FALSE(s.multitap_analog);
    EXPECT_EQ(s.entry_pc, 0x80018100u);
    EXPECT_EQ(s.load_address, 0x80018000u);
    EXPECT_TRUE(s.fast_boot);
    EXPECT_FALSE(s.overlay_cache);
    EXPECT_EQ(s.overlay.codegen_hash, 0u) << "no overlay cache: no hash";

    EXPECT_EQ(g_netplay_local_viewport, 1);
    EXPECT_EQ(g_netplay_local_viewport_aspect, 2);
    EXPECT_EQ(g_netplay_local_viewport_projection, 1);
    EXPECT_TRUE(g_netplay_content_negotiation);
    EXPECT_EQ(g_disc_serials.size(), 2u);
    EXPECT_EQ(g_disc_serials["DISC2"], "SLUS-01235") << "keys are upper-cased stems";
    EXPECT_EQ(g_disc_serials.count("DISC3"), 0u) << "beyond the serial list: no entry";
    EXPECT_EQ(g_idle_skip_enabled, 1);
    EXPECT_EQ(g_idle_skip_ext, 1);
    // The stored code for the automatic preset.
    EXPECT_EQ(g_video_internal_res, -2);
    EXPECT_TRUE(g_video_dynres) << "the automatic preset turns dynamic resolution on";
    EXPECT_EQ(g_video_win_w, 1280);
    // Supersampling is kept in thousandths: 2.5 becomes 2500.
    EXPECT_EQ(g_video_ss_milli, 2500);
    EXPECT_FLOAT_EQ(g_video_bloom, 0.25f);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_DOUBLE_EQ(g_fov_scale, 1.25);
    EXPECT_TRUE(g_frame_interpolation);
    EXPECT_EQ(g_frame_interpolation_fps, 90);
    // The title's own values are kept apart from the live globals; -2 and 2500 repeat the two
    // checked above.
    const int32_t resolution[4] = {-2, 1, 720, 2500};
    EXPECT_TRUE(std::equal(resolution, resolution + 4, g_title_resolution));
    // The 30 is the scanline strength of 0.3 in hundredths.
    const int32_t look[8] = {1, 1, 30, 1, 0, 0, 1, 1};
    EXPECT_TRUE(std::equal(look, look + 8, g_title_look));
    // This compares addresses, not text: the struct must point into the global string's own
    // buffer. Changing that string later can invalidate the pointer, so the two have to be updated
    // together.
    EXPECT_EQ(g_title_post_look.post_shader, g_title_post_shader.c_str());
    EXPECT_EQ(g_title_direct_shortcut, 2);
    EXPECT_EQ(g_title_direct_button, 0);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1001) << "fast_forward on the A button: the single-button chord";
    EXPECT_EQ(controller_anti_deadzone, 500);
    EXPECT_TRUE(g_turbo_audio_sink_config_enabled);
    EXPECT_EQ(g_turbo_audio_sink_enabled, 1);
    // Addresses are stored without their segment bits: 0x80050000 becomes 0x50000.
    EXPECT_EQ(g_overlay_region_floor, 0x50000u) << "the configured floor replaces the text end";
    EXPECT_EQ(g_text_image_lo, 0x18000u);
    EXPECT_EQ(VelmorantV4::required_disc_sha256().size(), 0u);
}

TEST_F(Handoff, ReportLines)
{
    handoff(kRich);
    // The entire output is compared, so wording and order both count. The last line says game text
    // end even though the floor came from the configuration.
    EXPECT_EQ(out_,
              "velmorant: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; load "
              "acceleration is off unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the "
              "key from game.toml.\n"
              "velmorant: turbo_audio_sink enabled (opt-in)\n"
              "velmorant: idle_skip enabled\n"
              "velmorant: idle_skip store-counter loops on, 1 audited site(s)\n"
              "velmorant: overlay_region_floor = 0x50000 (game text end), text_image_lo = 0x18000\n");
    // Timing goes to stderr. The 1/3 follows from scale 3, and the two gate words from the RAM
    // gates and guest_cycle_scale_gated.
    EXPECT_EQ(err_, "[timing] guest_cycle_scale 3, RAM gate, mod gate (instructions charge 1/3 of their guest "
                    "cycles; VBlank/timers/CD/SPU/DMA unchanged)\n");
}

TEST_F(Handoff, EnvironmentOverrides)
{
    setenv("PSX_IDLE_SKIP", "0", 1);
    // Below the configured 0x80050000, so the 0x30000 checked later can only come from the
    // environment.
    setenv("PSX_OVERLAY_REGION_FLOOR", "0x80030000", 1);
    setenv("PSX_GUEST_CYCLE_SCALE", "5", 1);
    handoff(kRich);
    EXPECT_EQ(g_idle_skip_enabled, 0) << "a value not beginning with 1 turns it off";
    EXPECT_TRUE(out_.find("velmorant: idle_skip disabled (environment override)\n") != std::string::npos) << out_;
    EXPECT_EQ(g_overlay_region_floor, 0x30000u);
    // The configured scale is applied first and the environment's after it, so the later call
    // wins. These positions count from the start of the list in EveryReceiverInOrderWithItsValues;
    // a receiver added before them shifts both.
    EXPECT_EQ(g_calls[21], "gcs_set 3");
    EXPECT_EQ(g_calls[22], "gcs_set 5");

    // Second half: the same variables against a game.toml without these keys. The globals are not
    // reset in between, but each one checked must change from its earlier value, so a leftover
    // cannot pass.
    setenv("PSX_IDLE_SKIP", "1", 1);
    setenv("PSX_IDLE_SKIP_EXT", "1", 1);
    setenv("PSX_OVERLAY_REGION_FLOOR", "0x8000", 1);
    // Not a number, so it must not change the scale.
    setenv("PSX_GUEST_CYCLE_SCALE", "zero", 1);
    handoff("[vidazeiler]\nseeds = \"s\"\n");
    EXPECT_EQ(g_idle_skip_enabled, 1) << "on against a game.toml that leaves it off";
    EXPECT_TRUE(out_.find("velmorant: idle_skip enabled (environment override)\n"
                          "velmorant: idle_skip store-counter loops on (environment override), 0 audited site(s) "
                          "-- none listed, so nothing is skipped\n") != std::string::npos)
        << out_;
    EXPECT_EQ(g_overlay_region_floor, 0x40000u) << "a floor below 0x10000 is ignored; the text end stays";
    EXPECT_EQ(err_, "") << "scale 1: no timing line";
}

TEST_F(Handoff, QuietDefaults)
{
    const StartupSession s = handoff("[vidazeiler]\nseeds = \"s\"\n");
    EXPECT_EQ(s.debug_port, 4370);
    EXPECT_EQ(s.window_title, "Rich") << "the window is named after the title";
    EXPECT_EQ(s.p1_deadzone, 3277);
    // -1 records that the key was absent, while p1_deadzone gets a usable default.
    EXPECT_EQ(s.legacy_deadzone, -1);
    EXPECT_EQ(g_netplay_local_viewport, 0);
    EXPECT_FALSE(g_netplay_content_negotiation);
    bool sio_called = false;
    // rfind with position 0 matches only at the start of the line, so this prefix test covers both
    // the port and the analog receiver.
    for (const std::string &c : g_calls)
        sio_called |= c.rfind("multitap", 0) == 0;
    EXPECT_FALSE(sio_called) << "multitap keys absent: their setters are not called";
    EXPECT_EQ(out_, "velmorant: idle_skip disabled\n"
                    "velmorant: overlay_region_floor = 0x40000 (game text end), text_image_lo = 0x18000\n");
}

TEST_F(Handoff, TheOverlayCacheCarriesTheCodegenHash)
{
    const char *tables = "[vidazeiler]\nseeds = \"s\"\n[runtime]\noverlay_cache = true\n[widescreen.cull]\n"
                         "bias_sites = [\"0x80010000\"]\n";
    const StartupSession s = handoff(tables);
    EXPECT_TRUE(s.overlay_cache);
    // The expected hash is computed from a fresh load of the same file, so a change to the hashing
    // needs no new constant here.
    EXPECT_EQ(s.overlay.codegen_hash,
              VelmorantV4::overlay_codegen_config_hash(VelmorantV4::load_game_config(dir_ / "game.toml")));
    // Without this, two zero hashes would count as a match.
    EXPECT_NE(s.overlay.codegen_hash, 0u);
}

TEST_F(Handoff, DirectShortcutButtons)
{
    // One shortcut: the two names written to game.toml, the global that must receive the code, and
    // the code itself.
    struct Case {
        const char *action;
        const char *button;
        int *code;
        int expected;
    };
    // A single button is coded as 1000 plus its bit, by SDL's button number: rightshoulder is 10,
    // so 1000 + 1024 = 2024; dpdown is 12, giving 5096; back is 4, giving 1016.
    const Case cases[] = {
        {"rewind", "rightshoulder", &g_hotkey_pad_rewind, 1000 + (1 << 10)},
        {"save_state_menu", "dpdown", &g_hotkey_pad_save_state_menu, 1000 + (1 << 12)},
        {"fast_forward_toggle", "back", &g_hotkey_pad_fast_forward_toggle, 1000 + (1 << 4)},
    };
    // Nothing is reset between rounds, but every case checks a different global, so one round
    // cannot satisfy the next.
    for (const Case &c : cases) {
        handoff(fmt::format("[vidazeiler]\nseeds = \"s\"\n[controller]\ndirect_shortcut = \"{}\"\n"
                            "direct_shortcut_button = \"{}\"\n",
                            c.action, c.button));
        EXPECT_EQ(*c.code, c.expected) << c.action;
        EXPECT_EQ(err_, "");
    }
    // The loop left a valid shortcut here; setting -1 first makes any write by the rejected pair
    // visible.
    g_title_direct_shortcut = -1;
    // The action is valid and only the button is unknown; one bad half discards the pair.
    handoff("[vidazeiler]\nseeds = \"s\"\n[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"z\"\n");
    EXPECT_EQ(err_, "velmorant: [controller] direct_shortcut 'rewind' / button 'z' not recognised; ignored\n");
    EXPECT_EQ(g_title_direct_shortcut, -1) << "nothing is set";
}

TEST(GcsGateReader, LittleEndianBytesInRam)
{
    uint8_t *ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    const uint32_t size = memory_get_ram_bytes();
    // Four different bytes, so a wrong order or a wrong offset changes the result.
    ram[0x100] = 0x11;
    ram[0x101] = 0x22;
    ram[0x102] = 0x33;
    ram[0x103] = 0x44;
    EXPECT_EQ(gcs_gate_read_ram(0x80000100, 4), 0x44332211u);
    // One whole RAM size further on wraps back to offset 0x100, and two bytes give 0x2211.
    EXPECT_EQ(gcs_gate_read_ram(0x80000100 + size, 2), 0x2211u) << "masked to the RAM size";
    EXPECT_EQ(gcs_gate_read_ram(0x80000102, 1), 0x33u);
    // A width of zero reads nothing and yields 0.
    EXPECT_EQ(gcs_gate_read_ram(0x80000100, 0), 0u);
}

} // namespace
