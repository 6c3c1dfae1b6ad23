// The runtime block: every default of the record, the rules of [runtime],
// [tulimon_timing], [timing], [video], [audio] and [controller] with their
// messages, the resolution presets, the aspect-ratio parser and pad modes.
#include "config/runtime_block.h"
#include "config_file_fixture.h"

#include <fmt/format.h>

#include <map>

namespace fs = std::filesystem;
using namespace VelmorantV4;

namespace {

using Fields = std::map<std::string, std::string>;

// Gives the same words that kDocumentedDefaults and unset() compare against.
std::string b(bool v)
{
    return v ? "true" : "false";
}

// Every field of the record, by name, as text.
Fields describe(const RuntimeConfig &r)
{
    // Turning the record into a map of texts lets one loop check fields of every type and name the
    // one that differs. The mapping is written by hand, so a field added to RuntimeConfig is
    // untested until it is added here. Lists such as languages, warm_cd_routes and
    // guest_cycle_scale_gate appear only as their number of elements, so two records with
    // different contents but equal counts describe the same.
    return {
        {"has_debug_port", b(r.has_debug_port)}, {"debug_port", fmt::format("{}", r.debug_port)},
        {"language", r.language}, {"languages", fmt::format("{}", r.languages.size())},
        {"has_window_title", b(r.has_window_title)}, {"window_title", r.window_title},
        {"has_controller", b(r.has_controller)}, {"controller", r.controller},
        {"has_memcard_dir", b(r.has_memcard_dir)}, {"memcard_dir", r.memcard_dir.string()},
        {"has_disc_speed", b(r.has_disc_speed)}, {"disc_speed", r.disc_speed},
        {"has_instant_max_per_frame", b(r.has_instant_max_per_frame)},
        {"instant_max_per_frame", fmt::format("{}", r.instant_max_per_frame)},
        {"headless_frames", fmt::format("{}", r.headless_frames)},
        {"warm_cd_routes", fmt::format("{}", r.warm_cd_routes.size())}, {"fast_boot", b(r.fast_boot)},
        {"openbios", b(r.openbios)}, {"bios_hle", b(r.bios_hle)}, {"bios_hle_keep_intro", b(r.bios_hle_keep_intro)},
        {"hide_hidden_mod_features", b(r.hide_hidden_mod_features)}, {"hle_scheduler", b(r.hle_scheduler)},
        {"overlay_cache", b(r.overlay_cache)}, {"overlay_capture_history", b(r.overlay_capture_history)},
        {"overlay_capture_persist_dir", r.overlay_capture_persist_dir}, {"turbo_loads", b(r.turbo_loads)},
        {"has_turbo_loads", b(r.has_turbo_loads)}, {"offer_turbo_loads", b(r.offer_turbo_loads)},
        {"has_offer_turbo_loads", b(r.has_offer_turbo_loads)}, {"turbo_audio_sink", b(r.turbo_audio_sink)},
        {"idle_skip", b(r.idle_skip)}, {"idle_skip_store_counters", b(r.idle_skip_store_counters)},
        {"idle_skip_store_counter_sites", fmt::format("{}", r.idle_skip_store_counter_sites.size())},
        {"has_overlay_autocompile_cmd", b(r.has_overlay_autocompile_cmd)},
        {"overlay_autocompile_cmd", r.overlay_autocompile_cmd},
        {"has_overlay_autocompile_cmd_tcc", b(r.has_overlay_autocompile_cmd_tcc)},
        {"overlay_autocompile_cmd_tcc", r.overlay_autocompile_cmd_tcc}, {"overlay_backend", r.overlay_backend},
        {"has_overlay_region_floor", b(r.has_overlay_region_floor)},
        {"overlay_region_floor", fmt::format("{}", r.overlay_region_floor)},
        {"overlay_native_block", fmt::format("{}", r.overlay_native_block.size())},
        {"has_tulimon_timing", b(r.has_tulimon_timing)}, {"tulimon_timing_mode", r.tulimon_timing_mode},
        {"tulimon_timing_extra_early", fmt::format("{}", r.tulimon_timing_extra_early)},
        {"tulimon_timing_extra_late", fmt::format("{}", r.tulimon_timing_extra_late)},
        {"supersampling", fmt::format("{}", r.supersampling)},
        {"depth24_trailing_margin", fmt::format("{}", r.depth24_trailing_margin)},
        {"internal_resolution", fmt::format("{}", r.internal_resolution)},
        {"dynamic_resolution", b(r.dynamic_resolution)},
        {"dynamic_resolution_min", fmt::format("{}", r.dynamic_resolution_min)},
        {"resolution_reference_lines", fmt::format("{}", r.resolution_reference_lines)},
        {"match_display_max_lines", fmt::format("{}", r.match_display_max_lines)},
        {"supersample_disable_at_lines", fmt::format("{}", r.supersample_disable_at_lines)},
        {"window_width", fmt::format("{}", r.window_width)}, {"antialiasing", b(r.antialiasing)},
        {"antialiasing_mode", fmt::format("{}", r.antialiasing_mode)}, {"bloom", fmt::format("{}", r.bloom)},
        {"post_shader", r.post_shader.string()}, {"supersample", fmt::format("{}", r.supersample)},
        {"texture_filtering", fmt::format("{}", r.texture_filtering)}, {"fmv_filter", fmt::format("{}", r.fmv_filter)},
        {"renderer", fmt::format("{}", r.renderer)}, {"geometry_correction", b(r.geometry_correction)},
        {"perspective_texturing", b(r.perspective_texturing)}, {"pgxp_cpu_mode", b(r.pgxp_cpu_mode)},
        {"pgxp_tolerance", fmt::format("{}", r.pgxp_tolerance)}, {"has_pgxp_tolerance", b(r.has_pgxp_tolerance)},
        {"pgxp_position_fallback", b(r.pgxp_position_fallback)},
        {"has_pgxp_position_fallback", b(r.has_pgxp_position_fallback)},
        {"pgxp_preserve_projection", b(r.pgxp_preserve_projection)}, {"pgxp_depth_buffer", b(r.pgxp_depth_buffer)},
        {"fmv_chroma_smoothing", b(r.fmv_chroma_smoothing)}, {"texture_lod", fmt::format("{}", r.texture_lod)},
        {"anisotropic_filtering", fmt::format("{}", r.anisotropic_filtering)},
        {"accurate_blending", b(r.accurate_blending)}, {"dithering", fmt::format("{}", r.dithering)},
        {"pgxp_color_correction", b(r.pgxp_color_correction)}, {"pgxp_seam", fmt::format("{}", r.pgxp_seam)},
        {"pgxp_depth_threshold", fmt::format("{}", r.pgxp_depth_threshold)}, {"pgxp_mod_only", b(r.pgxp_mod_only)},
        {"offer_vulkan", b(r.offer_vulkan)}, {"offer_render_pipeline", b(r.offer_render_pipeline)},
        {"quick_controls", b(r.quick_controls)}, {"texture_window_batching", b(r.texture_window_batching)},
        {"render_thread", b(r.render_thread)}, {"frame_generation", b(r.frame_generation)},
        {"frame_generation_method", fmt::format("{}", r.frame_generation_method)},
        {"guest_cycle_scale", fmt::format("{}", r.guest_cycle_scale)},
        {"guest_cycle_scale_gated", b(r.guest_cycle_scale_gated)},
        {"guest_cycle_scale_batch", b(r.guest_cycle_scale_batch)},
        {"guest_cycle_scale_gate", fmt::format("{}", r.guest_cycle_scale_gate.size())},
        {"present_thread", b(r.present_thread)}, {"low_latency_input", b(r.low_latency_input)},
        {"vsync", fmt::format("{}", r.vsync)}, {"frame_interpolation", b(r.frame_interpolation)},
        {"frame_interpolation_fps", fmt::format("{}", r.frame_interpolation_fps)},
        {"offer_frame_interpolation", b(r.offer_frame_interpolation)}, {"crt_filter", fmt::format("{}", r.crt_filter)},
        {"scanlines", b(r.scanlines)}, {"scanline_strength", fmt::format("{}", r.scanline_strength)},
        {"auto_skip_fmv", b(r.auto_skip_fmv)}, {"offer_skip_fmv", b(r.offer_skip_fmv)},
        {"fmv_skip_total_table", fmt::format("{}", r.fmv_skip_total_table)},
        {"fmv_skip_movie_id", fmt::format("{}", r.fmv_skip_movie_id)},
        {"fmv_skip_end_total", fmt::format("{}", r.fmv_skip_end_total)}, {"fmv_skip_no_xa", b(r.fmv_skip_no_xa)},
        {"fmv_skip_no_xa_hold", fmt::format("{}", r.fmv_skip_no_xa_hold)},
        {"aspect_ratio_w", fmt::format("{}", r.aspect_ratio_w)}, {"aspect_ratio_h", fmt::format("{}", r.aspect_ratio_h)},
        {"buffer_ms", fmt::format("{}", r.buffer_ms)}, {"spu_hq", b(r.spu_hq)}, {"has_pad_modes", b(r.has_pad_modes)},
        {"p1_mode", fmt::format("{}", r.p1_mode)}, {"p2_mode", fmt::format("{}", r.p2_mode)},
        {"has_p1_device", b(r.has_p1_device)}, {"has_p2_device", b(r.has_p2_device)}, {"p1_device", r.p1_device},
        {"p2_device", r.p2_device}, {"lock_mode", b(r.lock_mode)}, {"lock_device", b(r.lock_device)},
        {"has_deadzone", b(r.has_deadzone)}, {"deadzone", fmt::format("{}", r.deadzone)},
        {"has_multitap_port", b(r.has_multitap_port)}, {"multitap_port", fmt::format("{}", r.multitap_port)},
        {"direct_shortcut", r.direct_shortcut}, {"direct_shortcut_button", r.direct_shortcut_button},
        {"experimental_jogcon_force_feedback", b(r.experimental_jogcon_force_feedback)},
        {"experimental_jogcon_force_feedback_invert", b(r.experimental_jogcon_force_feedback_invert)},
        {"has_multitap_analog", b(r.has_multitap_analog)}, {"multitap_analog", b(r.multitap_analog)},
        {"has_multitap", b(r.has_multitap)}, {"multitap", b(r.multitap)},
        {"legacy_pad_config", b(r.legacy_pad_config)}, {"has_anti_deadzone", b(r.has_anti_deadzone)},
        {"anti_deadzone", fmt::format("{}", r.anti_deadzone)},
    };
}

// The defaults of the record as documented; fields not listed are false,
// empty or zero.
const Fields kDocumentedDefaults = {
    {"language", "en"}, {"openbios", "true"}, {"bios_hle", "true"}, {"hle_scheduler", "true"},
    {"tulimon_timing_mode", "stock"}, {"supersampling", "1"}, {"depth24_trailing_margin", "8"},
    {"dynamic_resolution_min", "720"}, {"resolution_reference_lines", "240"}, {"antialiasing", "true"},
    {"supersample", "1000"}, {"renderer", "1"}, {"pgxp_tolerance", "0.5"}, {"pgxp_position_fallback", "true"},
    {"anisotropic_filtering", "1"}, {"accurate_blending", "true"}, {"dithering", "1"},
    {"pgxp_depth_threshold", "4096"}, {"offer_render_pipeline", "true"}, {"guest_cycle_scale", "1"},
    {"low_latency_input", "true"}, {"vsync", "1"}, {"offer_frame_interpolation", "true"},
    {"scanline_strength", "0.5"}, {"offer_skip_fmv", "true"}, {"fmv_skip_no_xa_hold", "4"},
    {"aspect_ratio_w", "4"}, {"aspect_ratio_h", "3"}, {"buffer_ms", "180"}, {"p1_mode", "1"}, {"p2_mode", "1"},
    {"multitap_port", "1"}, {"multitap_analog", "true"}, {"multitap", "true"},
};

// Folds the three plain defaults, false, zero and empty, into one empty text, so a field without a
// documented default can be checked without knowing its type. Other values pass through and show
// up in the failure.
std::string unset(const std::string &actual)
{
    return actual == "false" || actual == "0" || actual.empty() ? "" : actual;
}

// The inherited read() and error() put a minimal valid head before the given tables, so each test
// writes only the tables it is about.
class RuntimeBlockTest : public ConfigFileTest {
protected:
    // Reads the whole configuration and keeps the runtime part. For text that is expected to be
    // refused, the tests use error() instead.
    RuntimeConfig runtime(const std::string &tables) { return read(tables).runtime; }
};

// Checks the defaults from two sides: against the documented list, and against a record that no
// reader has touched.
TEST_F(RuntimeBlockTest, AFileWithoutTheTablesGivesEveryDefault)
{
    const Fields actual = describe(runtime(""));
    // The loop runs over the fields of the record and not over the documented list. A field whose
    // default is changed to something nonzero therefore fails until it is documented, and a
    // misspelt name in the list fails too, because its field then lands in the other branch with a
    // value that is not empty.
    for (const auto &[name, value] : actual) {
        const auto documented = kDocumentedDefaults.find(name);
        if (documented != kDocumentedDefaults.end())
            EXPECT_EQ(value, documented->second) << name;
        else
            EXPECT_EQ(unset(value), "") << name;
    }
    // If the reader set a default of its own, code that builds a RuntimeConfig directly would
    // behave differently from code that reads an empty file.
    EXPECT_EQ(describe(RuntimeConfig{}), actual) << "the reader starts from a default-constructed record";
}

// Each row breaks one rule and gives the complete message, so the wording and the way the bad
// value is printed are fixed too. Numbers beyond 64 bits are printed as written in the file,
// underscores and base included, because they have no integer value to print. Words differ:
// controller and the pad modes are reported in lower case, while renderer, vsync and
// direct_shortcut are reported as typed.
TEST_F(RuntimeBlockTest, RulesFailWithTheirMessages)
{
    // Some rows guard the order of checking and narrowing. 4294967300 is 2^32 + 4 and would become
    // a valid 4 in 32 bits; 4294967396 would become a valid 100. A NaN bloom must fail although
    // every ordered comparison with it is false. Gate address 0xE0010000 has RAM-like low bits but
    // no RAM segment. The floor 0x80800000 is physical 0x800000, one past the limit. The duplicate
    // route pairs the single warm_cd_route table with the array's entry 0, so both forms share one
    // list.
    const std::pair<std::string, std::string> cases[] = {
        {"[runtime]\ndebug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ndebug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port = 1_000_000_000_000_000_000_000",
         "[runtime] debug_port out of range (0..65535): 1_000_000_000_000_000_000_000"},
        {"[runtime]\ndebug_port = -99999999999999999999", "[runtime] debug_port out of range (0..65535): -99999999999999999999"},
        {"[runtime]\ndebug_port = 0x1_0000_0000_0000_0000",
         "[runtime] debug_port out of range (0..65535): 0x1_0000_0000_0000_0000"},
        {"[runtime]\ncontroller = \"Analog\"", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\nheadless_frames = -1", "[runtime] headless_frames out of range (0..4294967295): -1"},
        {"[runtime]\nheadless_frames = 4294967296",
         "[runtime] headless_frames out of range (0..4294967295): 4294967296"},
        {"[runtime]\nwarm_cd_routes = []", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 5", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]", "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []", "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\ninstant_max_per_frame = 4097",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2, 3]",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 2"},
        {"[runtime]\noverlay_capture_persist_dir = \"/abs\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"\\\\abs\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:dir\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a/../b\"", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_region_floor = \"0x80800000\"",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x80800000"},
        {"[runtime]\noverlay_region_floor = 0xFFFF",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x0000FFFF"},
        {"[runtime]\noverlay_region_floor = 0x100000000",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 4294967296"},
        {"[tulimon_timing]\nextra_early = 61", "[tulimon_timing] extra_early out of range (0..60): 61"},
        {"[tulimon_timing]\nextra_late = -2", "[tulimon_timing] extra_late out of range (0..60): -2"},
        {"[timing]\nguest_cycle_scale = 65", "[timing] guest_cycle_scale must be 1..64"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0x80010002\nvalue = 1\nsize = 4",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0x1F801070\nvalue = 1",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0xE0010000\nvalue = 1",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0x80010000\nvalue = 1\nsize = 3",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0x80010000\nvalue = 1\nmask = -1",
         "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {"[video]\nsupersampling = 33", "[video] supersampling out of range (1..32): 33"},
        {"[video]\ndepth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"[video]\nresolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"[video]\nmatch_display_max_lines = 239", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"[video]\nmatch_display_max_lines = 8641", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 8641"},
        {"[video]\nsupersample_disable_at_lines = 100", "[video] supersample_disable_at_lines must be 0 or 240..8640: 100"},
        {"[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"[video]\nantialiasing_mode = \"smaa\"", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": smaa"},
        {"[video]\nbloom = -0.1", "[video] bloom out of range (0.0..2.0): -0.1"},
        {"[video]\nbloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
        {"[video]\nsupersample = 4.01", "[video] supersample out of range (1.0..4.0): 4.01"},
        {"[video]\ntexture_filtering = \"linear\"", "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": linear"},
        {"[video]\nfmv_filter = \"x\"", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": x"},
        {"[video]\nrenderer = \"OpenGL\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\ntexture_lod = \"on\"", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        {"[video]\nanisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\nanisotropic_filtering = 4294967300", "[video] anisotropic_filtering must be 1..16: 4294967300"},
        {"[video]\nfmv_skip_total_table = -1", "[video] fmv_skip_total_table out of range (0..0xFFFFFFFF): -1"},
        {"[video]\nfmv_skip_movie_id = 4294967296",
         "[video] fmv_skip_movie_id out of range (0..0xFFFFFFFF): 4294967296"},
        {"[video]\nfmv_skip_end_total = 65536", "[video] fmv_skip_end_total out of range (0..65535): 65536"},
        {"[video]\ndithering = \"x\"", "[video] dithering must be \"on\", \"fine\" or \"off\": x"},
        {"[video]\npgxp_seam = \"x\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\ncrt_filter = \"x\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": x"},
        {"[video]\nfmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold = 3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold = 4294967300", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nframe_generation_method = \"x\"", "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
        {"[video]\nvsync = \"VSYNC\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": VSYNC"},
        {"[video]\nframe_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = 4294967396",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = \"5:4\"",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
        {"[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\np1_mode = \"Hybrid\"",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
         "Use \"analog\" or \"digital\" here."},
        {"[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\nmultitap_port = 0", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\nanti_deadzone = 40000", "[controller] anti_deadzone out of range (0..32767): 40000"},
        {"[controller]\ndirect_shortcut = \"rewind\"", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"l3\"",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
        {"[controller]\ndirect_shortcut = \"\"\ndirect_shortcut_button = \"l3\"",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got ''"},
    };
    // error() gives an empty text when the file is accepted, so a rule that stops working shows up
    // here as a missing message. The tables are printed to identify the row.
    for (const auto &[tables, message] : cases)
        EXPECT_EQ(error(tables), message) << tables;
}

// Covers values at the edge of their range, alternative spellings, and keys whose presence matters
// as well as their value.
TEST_F(RuntimeBlockTest, AcceptedValues)
{
    // All tables are read at once, so a single refused value would fail the whole test. Several
    // keys are set in pairs that compete, such as language with default and default_analog with
    // p2_mode, to show which one wins.
    RuntimeConfig r = runtime(
        "[localization]\nlanguage = \"fr\"\ndefault = \"de\"\nlanguages = [{code = \"ja\"}, {code = \"\"}, "
        "{label = \"x\"}, {code = \"en\", label = \"English\"}]\n"
        "[runtime]\ncontroller = \"DualShock\"\ndebug_port = 65535\nmemcard_dir = \"cards\"\n"
        "overlay_capture_persist_dir = \"./a/b\"\noverlay_region_floor = \"80010000\"\n"
        "overlay_autocompile_cmd = \"\"\nturbo_loads = false\nheadless_frames = 4294967295\n"
        "[tulimon_timing]\n[timing]\nguest_cycle_scale = 64\n"
        "[[timing.guest_cycle_scale_gate]]\naddr = 0x80010002\nvalue = 1\nsize = 2\n"
        "[video]\nbloom = 2\nsupersample = 3.999\ninternal_resolution = \"4X\"\ndynamic_resolution_min = \"display\"\n"
        "dithering = \"scaled\"\nvsync = \"adaptive\"\ntexture_filtering = \"xbr\"\nscanline_strength = 7\n"
        "aspect_ratio = \"32:18\"\npost_shader = \"\"\n"
        "[controller]\ndefault_analog = false\np2_mode = \"analog\"\np1_device = \"\"\nanti_deadzone = 0\n"
        "direct_shortcut_button = \"l3\"\n");
    // Both language and default are given, and default wins.
    EXPECT_EQ(r.language, "de");
    // Four entries are given. The one with an empty code and the one with no code are dropped
    // without an error.
    ASSERT_EQ(r.languages.size(), 2u);
    // An entry without a label shows its code instead.
    EXPECT_EQ(r.languages[0].label, "ja");
    EXPECT_EQ(r.languages[1].label, "English");
    // The word is accepted in any case and stored in lower case, so later comparisons need only
    // one spelling.
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.debug_port, 65535);
    // A relative folder is joined to the project folder, not to the current directory.
    EXPECT_EQ(r.memcard_dir, dir / "proj" / "cards");
    // This path is checked but stored exactly as written, with its leading "./", unlike
    // memcard_dir, which is resolved.
    EXPECT_EQ(r.overlay_capture_persist_dir, "./a/b");
    // A string is read as hexadecimal even without "0x". The KSEG0 prefix is allowed and stays in
    // the stored value; only the range check looks at the physical address.
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    EXPECT_FALSE(r.has_overlay_autocompile_cmd) << "an empty command is no command";
    // The file says turbo_loads = false. The flag records that the key was present, so an explicit
    // false can be told from a missing key.
    EXPECT_TRUE(r.has_turbo_loads);
    // The largest 32-bit value must survive unchanged; one more is refused in the table of rules.
    EXPECT_EQ(r.headless_frames, 4294967295u);
    EXPECT_TRUE(r.has_tulimon_timing) << "an empty table still counts";
    EXPECT_EQ(r.tulimon_timing_mode, "stock");
    EXPECT_EQ(r.guest_cycle_scale, 64u);
    // The address 0x80010002 is aligned for size 2, while the same address with size 4 is refused
    // in the table of rules.
    ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
    // A missing mask means all 32 bits, even for a gate of size 2.
    EXPECT_EQ(r.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
    // An integer is accepted where a float is expected, and 2 is the inclusive upper bound.
    EXPECT_FLOAT_EQ(r.bloom, 2.0f);
    // The factor is stored in thousandths: 3.999 becomes 3999, and the default of 1000 stands for
    // 1.0.
    EXPECT_EQ(r.supersample, 3999u);
    // A multiple is stored as -(100 + N), so 4X gives -104 and cannot be mistaken for a number of
    // lines. The letter may be upper case.
    EXPECT_EQ(r.internal_resolution, -104);
    // "display" has its own negative code, clear of both the line counts and the multiples, which
    // start at -101.
    EXPECT_EQ(r.dynamic_resolution_min, -1);
    // "scaled" is accepted although the error message for dithering does not list it, and it gives
    // the same value as the default.
    EXPECT_EQ(r.dithering, 1u);
    // "adaptive" is stored as a negative number, so code must not treat vsync as a plain flag or
    // an unsigned count.
    EXPECT_EQ(r.vsync, -1);
    EXPECT_EQ(r.texture_filtering, 3u);
    // Most numeric keys refuse a value out of range, but this one brings 7 down to 1.0.
    EXPECT_DOUBLE_EQ(r.scanline_strength, 1.0) << "clamped";
    // 32:18 is the same shape as 16:9, but both numbers are kept as written.
    EXPECT_EQ(r.aspect_ratio_w, 32) << "not reduced";
    EXPECT_EQ(r.aspect_ratio_h, 18);
    // An empty path has to stay empty. Joined to the project folder it would name that folder and
    // no longer mean "no shader".
    EXPECT_TRUE(r.post_shader.empty());
    // default_analog = false sets digital, which is 2, for both pads; p2_mode then overrides it
    // for the second pad with analog, which is 1.
    EXPECT_EQ(r.p1_mode, 2);
    EXPECT_EQ(r.p2_mode, 1);
    EXPECT_TRUE(r.has_pad_modes);
    // An empty device name counts as no device given.
    EXPECT_FALSE(r.has_p1_device);
    // Zero equals the default, so only the flag shows that the file asked for it.
    EXPECT_TRUE(r.has_anti_deadzone);
    // The reverse, a shortcut without a button, is an error.
    EXPECT_EQ(r.direct_shortcut_button, "") << "a button without a shortcut is not read";
}

// The setting packs several meanings into one signed number: positive values are lines, 1 is
// native, -1 is the display, -2 is auto, and -101 to -132 are the multiples 1x to 32x.
TEST_F(RuntimeBlockTest, ResolutionRule)
{
    // Quoted digits are read as decimal even with a leading zero, so "0720" is 720 lines. Names
    // are stored as their line count, 8K as 4320. The values 2 and 8640 are the ends of the plain
    // line range.
    const std::pair<std::string, int32_t> ok[] = {{"\"4X\"", -104},   {"\"1080p\"", 1080}, {"720", 720},
                                                  {"\"0720\"", 720},  {"\"Auto\"", -2},    {"\"native\"", 1},
                                                  {"\"1x\"", -101},   {"\"32x\"", -132},   {"\"8K\"", 4320},
                                                  {"2", 2},           {"8640", 8640}};
    // The values carry their own quotes, so the same line can write both strings and bare numbers.
    for (const auto &[value, expected] : ok)
        EXPECT_EQ(runtime("[video]\ninternal_resolution = " + value).internal_resolution, expected) << value;
    // The message does not repeat the bad value, so one text serves every refused row.
    const char *message = "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                          "display, auto, or a number of lines";
    // A plain 1 is refused as a number or a string because 1 is the stored code for native, which
    // has to be asked for by name. A boolean or a fraction gets this message too, not the one for
    // a wrong type. "12a" shows that digits must fill the whole string.
    for (const char *value : {"1", "\"1\"", "8641", "2.5", "\"\"", "\"33x\"", "true", "\"12a\""})
        EXPECT_EQ(error(std::string("[video]\ninternal_resolution = ") + value), message) << value;
    // The minimum for dynamic resolution follows the same rule except that "auto" is refused, and
    // the message leaves that word out.
    EXPECT_EQ(error("[video]\ndynamic_resolution_min = \"auto\""),
              "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
              "number of lines");
}

// Both limits are inclusive: 4:3 and 32:9 pass, while 5:4 at 1.25 is too narrow and 33:9 at about
// 3.67 is too wide.
TEST(AspectRatio, Cases)
{
    // Blanks and a plus sign are accepted in front of a number, but anything after the second
    // number is refused, even a single blank.
    for (const char *ok : {"16:9", "21:9", "32:9", "4:3", "16: 9", " 16:9", "+16:9"}) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(parse_aspect_ratio(ok, w, h)) << ok;
    }
    // 100:56 is about 1.79 and lies within the allowed shapes, so it is refused for the size of
    // its numbers and not for its ratio. A zero height must be caught before it can act as a
    // divisor.
    for (const char *bad : {"5:4", "33:9", "16:0", ":9", "16:", "16x9", "100:56", "16:9px", "16:9 ", "-16:9", ""}) {
        // The outputs start at a value that no row contains, so a write made before the failure
        // would show. Callers can therefore keep their earlier ratio when parsing fails.
        int32_t w = 7, h = 7;
        EXPECT_FALSE(parse_aspect_ratio(bad, w, h)) << bad;
        EXPECT_EQ(w, 7) << "unchanged on failure";
    }
}

TEST(PadMode, Words)
{
    // The second argument is the fallback. In this row and the next it differs from the expected
    // mode, so the result must come from the word itself. Case is ignored.
    EXPECT_EQ(pad_mode_from_string("DIGITAL", 1), 2);
    EXPECT_EQ(pad_mode_from_string("analog", 2), 1);
    // neGcon has no mode number of its own here; it gives the same 1 as analog.
    EXPECT_EQ(pad_mode_from_string("neGcon", 1), 1);
    // An empty word returns the fallback as it is, even when that is not a mode number.
    EXPECT_EQ(pad_mode_from_string("", 7), 7);
    // Hybrid is recognised in any case but throws, because a game.toml may not select it.
    EXPECT_THROW(pad_mode_from_string("HYBRID", 1), std::runtime_error);
}

// The text of the path looks harmless in each case, so the check has to follow links on disk and
// not only look for ".." parts.
TEST_F(RuntimeBlockTest, CaptureFolderCannotEscapeThroughALink)
{
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "proj" / "inside");
    // The link sits inside the project but points to a sibling folder outside it. Its target is
    // created first so that it can be resolved.
    fs::create_symlink(dir / "outside", dir / "proj" / "escape");
    // The final "run" does not exist, so the check must resolve the part that does exist and still
    // judge the whole path.
    EXPECT_EQ(error("[runtime]\noverlay_capture_persist_dir = \"escape/run\""),
              "runtime.overlay_capture_persist_dir must stay inside the project");
    // An ordinary folder with a missing last part is accepted; the empty text means no error.
    EXPECT_EQ(error("[runtime]\noverlay_capture_persist_dir = \"inside/run\""), "");
    // A digit before the colon is not a drive letter, so this is a plain relative name, unlike
    // "C:dir" in the table of rules.
    EXPECT_EQ(error("[runtime]\noverlay_capture_persist_dir = \"1:x\""), "");
    // An empty value is allowed and matches the default.
    EXPECT_EQ(error("[runtime]\noverlay_capture_persist_dir = \"\""), "");
}

TEST_F(RuntimeBlockTest, GatesAndRoutesUpToTheirLimits)
{
    std::string gates;
    // Addresses four bytes apart are all aligned and in RAM, so the ninth gate breaks only the
    // limit of 8.
    for (int i = 0; i < 9; ++i)
        gates += fmt::format("[[timing.guest_cycle_scale_gate]]\naddr = {}\nvalue = 1\n", 0x80010000 + 4 * i);
    EXPECT_EQ(error(gates), "[timing] guest_cycle_scale_gate: at most 8 predicates");
    std::string routes;
    // Each route has its own arm_lba, so the duplicate rule cannot fire before the limit of 16 is
    // tested.
    for (int i = 0; i < 17; ++i)
        routes += fmt::format("[[runtime.warm_cd_routes]]\narm_lba = {}\nlbas = [1]\n", i);
    EXPECT_EQ(error(routes), "[[runtime.warm_cd_routes]] must contain 1..16 routes");
    // Routes are told apart by the pair of arm and first LBA. The same arm with first sectors 1
    // and 2 therefore gives two routes, while further sectors in the list would not make a
    // difference.
    const RuntimeConfig two = runtime("[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [1]\n"
                                      "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [2]\n");
    EXPECT_EQ(two.warm_cd_routes.size(), 2u) << "same arm, different first sector";
    // A route without its own limit gets 32, whereas the record's top-level instant_max_per_frame
    // stays 0 when it is not given.
    EXPECT_EQ(two.warm_cd_routes[0].instant_max_per_frame, 32u);
}

TEST_F(RuntimeBlockTest, WrongTypesNameTheTableKeyAndType)
{
    // The minimal head takes seven lines; the tables follow it.
    const std::pair<std::string, std::string> cases[] = {
        {"[video]\nwindow_width = 1000.5", "[video] window_width must be an integer, not a float (PATH:9)"},
        {"[runtime]\nfast_boot = \"yes\"", "[runtime] fast_boot must be true or false, not a string (PATH:9)"},
        {"[video]\nbloom = \"1\"", "[video] bloom must be a number, not a string (PATH:9)"},
        {"[[video]]\nvsync = 1", "video must be a table, not an array (PATH:8)"},
        {"[runtime]\nwarm_cd_route = 5", "[runtime] warm_cd_route must be a table, not an integer (PATH:9)"},
        {"[runtime]\noverlay_region_floor = 1.5",
         "[runtime] overlay_region_floor must be an integer or a hexadecimal string, not a float (PATH:9)"},
        {"[timing]\nguest_cycle_scale_gate = 5",
         "[timing] guest_cycle_scale_gate must be a table or an array of tables, not an integer (PATH:9)"},
        {"[timing]\nguest_cycle_scale_gate = [5]",
         "[timing] guest_cycle_scale_gate must be an array of tables; element 0 is an integer (PATH:9)"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0x80010000\n",
         "[[timing.guest_cycle_scale_gate]] entry 0 value is missing; it must be an integer (PATH:8)"},
        {"[localization]\nlanguages = [1]", "[localization] languages must be an array of tables; element 0 is an integer (PATH:9)"},
    };
    for (const auto &[tables, message] : cases) {
        std::string expected = message;
        // The scratch path differs between runs, so PATH stands in for it until now. Every message
        // in the table must contain that word: without it find() returns npos and replace()
        // throws.
        expected.replace(expected.find("PATH"), 4, path());
        EXPECT_EQ(error(tables), expected) << tables;
    }
}

} // namespace
