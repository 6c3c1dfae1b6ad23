// The game.toml hand-off, in its fixed order.
#include "game_config_handoff.h"

#include "config/ascii_text.h"
#include "config/codegen_hash.h"
#include "content/text_xlate.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"
#include "core/bios/bios_sector_read.h"
#include "core/bios/idle_skip.h"
#include "core/bios/vsync_query.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/scheduler.h"
#include "devices/sio/sio_pad.h"
#include "gpu/widescreen/widescreen.h"
#include "gte/projection_scale.h"
#include "host/common/host_settings.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "overlay/precise_slice.h"
#include "render/gl_backend.h"

#include <SDL_gamecontroller.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using VelmorantV4::GameConfig;
using VelmorantV4::RuntimeConfig;

namespace {

// Keeps the low 29 bits, which strips the MIPS segment from an address: 0x80010000 and 0xA0010000
// both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

int count_of(size_t n)
{
    return static_cast<int>(n);
}

// A PSX_ switch that, when set at all, overrides game.toml both ways: on
// exactly when its value begins with "1".
bool env_override(const char *name, bool configured, bool *was_set = nullptr)
{
    const char *v = std::getenv(name);
    if (was_set)
        *was_set = v != nullptr;
    // Only the first character counts. "1" and "10" switch on, while "0", "yes" and an empty value
    // switch off even what game.toml enabled. An unset variable leaves the configured value.
    return v ? v[0] == '1' : configured;
}

// Stores the title's identity and disc requirements before the player's settings are read, so
// these are the defaults those settings may replace.
void handoff_title(const GameConfig &c, StartupSession &s)
{
    const RuntimeConfig &r = c.runtime;
    s.title_name = c.name;
    s.title_id = c.id;
    s.title_region = c.region;
    s.players = c.players;
    // A title that says nothing about the multitap gets it enabled.
    s.multitap = r.has_multitap ? r.multitap : true;
    s.disc_crc_expected = c.has_disc_crc;
    s.disc_crc = c.disc_crc;
    g_offline_pad_count = 1;
    // Both functions return references to shared values, so these assignments replace what disc
    // checks elsewhere read.
    VelmorantV4::required_disc_sha256() = c.required_disc_sha256;
    VelmorantV4::required_disc_fps() = c.required_disc_fps;
    s.audio_buffer_ms = static_cast<int>(r.buffer_ms);
}

// Unknown text, including an empty string, gives 0. The comparison is exact and case-sensitive.
int viewport_aspect_code(const std::string &aspect)
{
    if (aspect == "16:9")
        return 1;
    if (aspect == "21:9")
        return 2;
    if (aspect == "adaptive")
        return 3;
    if (aspect == "fixed")
        return 4;
    return 0;
}

void handoff_netplay_view(const GameConfig &c, const HandoffSinks &k)
{
    g_netplay_disc_expect = {c.require_cue, c.required_tracks, c.has_required_leadout_lba, c.required_leadout_lba,
                             c.required_disc_fp};
    const bool split = c.local_viewport == "vertical_split";
    g_netplay_local_viewport = split ? 1 : 0;
    g_netplay_local_viewport_aspect = viewport_aspect_code(c.local_viewport_aspect);
    k.gpu_ws_set_local_viewport_width_sites(c.local_viewport_width_sites.data(),
                                            count_of(c.local_viewport_width_sites.size()));
    const bool projection = c.local_viewport_renderer == "projection";
    g_netplay_local_viewport_projection = projection ? 1 : 0;
    // Native wide applies to a vertical split that does not use the projection renderer. With
    // "projection" set, or without a split, the sink gets 0.
    k.gpu_ws_set_local_viewport_native_wide(split && !projection ? 1 : 0);
    k.gpu_ws_set_local_viewport_state_gate(c.local_viewport_state_addr, c.local_viewport_state_values.data(),
                                           count_of(c.local_viewport_state_values.size()));
    const PSXModNetplayProfile *profile = k.psx_mod_netplay_profile();
    // Either side can ask for negotiation: game.toml, or a mod profile that names a non-empty
    // settings package. The profile and its string may both be null, hence the checks in this
    // order.
    const bool negotiation =
        c.content_negotiation || (profile && profile->settings_package && *profile->settings_package);
    g_netplay_content_negotiation = negotiation;
    // The global and the mod runtime get the same answer, so they cannot disagree about
    // negotiation.
    k.mod_runtime_set_netplay_content_negotiation(negotiation);
}

// Maps each roster disc's upper-cased file stem to the entry of values at
// the same index; empty values and discs beyond the list get no entry.
void fill_disc_table(std::unordered_map<std::string, std::string> &table, const std::vector<fs::path> &discs,
                     const std::vector<std::string> &values)
{
    // Clearing first keeps entries of an earlier hand-off from surviving under stems the new title
    // does not use.
    table.clear();
    for (size_t i = 0; i < discs.size() && i < values.size(); ++i)
        if (!values[i].empty())
            table[VelmorantV4::upper_ascii(discs[i].stem().string())] = values[i];
}

void handoff_discs(const GameConfig &c, StartupSession &s)
{
    s.disc_roster = c.discs;
    g_title_program = c.exe;
    fill_disc_table(g_disc_serials, c.discs, c.disc_serials);
    fill_disc_table(g_disc_netplay_fps, c.discs, c.netplay_required_disc_fps);
    // The first roster disc is the default. An empty roster leaves default_disc as it was.
    if (!c.discs.empty())
        s.default_disc = c.discs.front();
}

// Fills the session's run values. Keys with a has_ flag either keep the session's value when
// missing or fall back to a fixed one, as debug_port does with 4370.
void handoff_runtime_values(const GameConfig &c, StartupSession &s, const HandoffSinks &k)
{
    const RuntimeConfig &r = c.runtime;
    if (r.has_memcard_dir)
        s.memcard_dir = r.memcard_dir;
    // The window is named after the title unless game.toml names it.
    if (r.has_window_title)
        s.window_title = r.window_title;
    else if (!c.name.empty())
        s.window_title = c.name;
    s.headless_frames = r.headless_frames;
    s.debug_port = r.has_debug_port ? r.debug_port : 4370;
    // project_root.string() is a temporary that lives until this call ends, so its pointer is good
    // for the duration of the call only.
    k.text_xlate_init(c.project_root.string().c_str(), r.language.c_str());
    s.language = r.language;
    s.languages = r.languages;
    if (r.has_disc_speed)
        s.disc_speed = r.disc_speed;
    s.instant_max_per_frame = r.has_instant_max_per_frame ? r.instant_max_per_frame : 0;
    s.warm_cd_routes = r.warm_cd_routes;
}

void report_deprecated_turbo_keys(const RuntimeConfig &r)
{
    // The presence of a key is what counts, not its value: turbo_loads = false is reported as
    // well. The separator is printed only when both keys are there.
    if (!r.has_turbo_loads && !r.has_offer_turbo_loads)
        return;
    std::printf("velmorant: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                r.has_turbo_loads ? "turbo_loads" : "", r.has_turbo_loads && r.has_offer_turbo_loads ? " / " : "",
                r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
}

void report_turbo_audio_sink(const RuntimeConfig &r)
{
    if (r.turbo_audio_sink)
        std::printf("velmorant: turbo_audio_sink enabled (opt-in)\n");
}

// Sets the two idle-skip switches from game.toml or the environment, then gives the skip code its
// writer, its store tracker and the title's counter sites. The switches are globals; the rest goes
// through the sinks.
void handoff_idle_skip(const RuntimeConfig &r, const HandoffSinks &k)
{
    bool env_skip = false;
    bool env_ext = false;
    g_idle_skip_enabled = env_override("PSX_IDLE_SKIP", r.idle_skip, &env_skip) ? 1 : 0;
    psx_attention_now(); // idle detection needs every block end's check
    k.psx_idle_skip_set_host_writer(psx_host_write_word);
    k.psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    g_idle_skip_ext = env_override("PSX_IDLE_SKIP_EXT", r.idle_skip_store_counters, &env_ext) ? 1 : 0;
    k.psx_idle_skip_set_store_counter_sites(r.idle_skip_store_counter_sites.data(),
                                            count_of(r.idle_skip_store_counter_sites.size()));
    // A result of 0 or more means the build chose its own wait family, and the number is then used
    // as the site count. A negative result leaves the sites from game.toml as the ones reported.
    const int family = k.psx_build_idle_wait_configure();
    psx_verbose_printf("velmorant: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                family >= 0 ? " (build-selected wait family)" : env_skip ? " (environment override)" : "");
    // The store-counter loops depend on idle skip itself, so the report on them appears only when
    // both switches are on.
    if (!g_idle_skip_enabled || !g_idle_skip_ext)
        return;
    const size_t sites = family >= 0 ? static_cast<size_t>(family) : r.idle_skip_store_counter_sites.size();
    psx_verbose_printf("velmorant: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                       env_ext ? " (environment override)" : "", sites,
                sites == 0 ? " -- none listed, so nothing is skipped" : "");
}

void handoff_vsync_query_sites(const GameConfig &c, const HandoffSinks &k)
{
    k.psx_precise_slice_init_from_env();
    for (uint32_t site : c.vsync_query_event_horizon_sites)
        k.psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : c.vsync_query_event_horizon_extra_sites)
        k.psx_vsync_query_hle_add_extra_event_horizon_site(site);
}

// The title's video, presentation, audio and input defaults, and its look
// kept for the session's enhancements.
void handoff_host_settings(const RuntimeConfig &r)
{
    host_video_take_title(g_host_video, r);
    host_presentation_take_title(g_host_presentation, r);
    host_audio_take_title(g_host_audio, r);
    host_input_take_title(g_host_input, r);
    host_title_look_take(g_host_title_look, g_host_video, r);
}

// Sets the gates first and the scale after them. The RAM gate list is cleared before it is filled,
// so a repeated hand-off does not pile up conditions.
void handoff_guest_cycle_scale(const RuntimeConfig &r, const HandoffSinks &k)
{
    k.psx_guest_cycle_scale_set_gated(r.guest_cycle_scale_gated ? 1 : 0);
    g_psx_gcs_batch = env_override("PSX_GCS_BATCH", r.guest_cycle_scale_batch) ? 1 : 0;
    k.psx_guest_cycle_scale_ram_gate_clear();
    k.psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const RuntimeConfig::GuestCycleScaleGatePred &g : r.guest_cycle_scale_gate)
        k.psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    k.psx_guest_cycle_scale_set(r.guest_cycle_scale);
    int64_t env_scale = 0;
    // The environment has the last word, but only with a positive number; 0, negative or
    // unreadable text keeps the title's scale. Values too large for 32 bits are capped: 5000000000
    // becomes 4294967295.
    if (psx_env_parse_int(std::getenv("PSX_GUEST_CYCLE_SCALE"), &env_scale) && env_scale > 0)
        k.psx_guest_cycle_scale_set(static_cast<uint32_t>(env_scale > 0xFFFFFFFF ? 0xFFFFFFFF : env_scale));
    // The scale is read back rather than taken from r, so the message shows the value in force
    // after the override. A scale of 4 is reported as charging 1/4; a scale of 1 prints nothing.
    const uint32_t scale = k.psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, r.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     r.guest_cycle_scale_gated ? ", mod gate" : "", scale);
}

// The direct-shortcut action code of a name: 0..3, or -1.
int shortcut_action(const std::string &name)
{
    // The position in this list is the action code, and it also indexes the codes array in
    // handoff_direct_shortcut. Both lists must keep the same order and length.
    static const char *const kActions[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    for (int i = 0; i < 4; ++i)
        if (name == kActions[i])
            return i;
    return -1;
}

// Binds one title-chosen controller button to one action. With no shortcut named it does nothing,
// and an unknown action or button is reported and leaves all bindings as they were.
void handoff_direct_shortcut(const RuntimeConfig &r)
{
    if (r.direct_shortcut.empty())
        return;
    const int action = shortcut_action(r.direct_shortcut);
    const int button = SDL_GameControllerGetButtonFromString(r.direct_shortcut_button.c_str());
    // SDL returns -1 for a name it does not know. The upper limit keeps the shift below within an
    // int: the largest accepted button, 25, gives 33554432.
    if (action < 0 || button < 0 || button >= 26) {
        std::fprintf(stderr, "velmorant: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     r.direct_shortcut.c_str(), r.direct_shortcut_button.c_str());
        return;
    }
    g_title_direct_shortcut = action;
    g_title_direct_button = button;
    int *const codes[] = {&g_hotkey_pad_rewind, &g_hotkey_pad_save_state_menu, &g_hotkey_pad_fast_forward,
                          &g_hotkey_pad_fast_forward_toggle};
    *codes[action] = 1000 + (1 << button);
}

void handoff_controller(const RuntimeConfig &r, StartupSession &s, const HandoffSinks &k)
{
    if (r.experimental_jogcon_force_feedback)
        std::printf("velmorant: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the "
                    "player setting overrides)\n");
    handoff_direct_shortcut(r);
    if (r.has_pad_modes)
        s.p1_pad_mode = r.p1_mode;
    // Remembers the title's mode before the player's settings can change p1_pad_mode.
    // apply_title_pad_lock restores it from here, so this line must follow the assignment above.
    s.title_pad_mode = s.p1_pad_mode;
    if (r.has_p1_device)
        s.p1_device = r.p1_device;
    // One key feeds two values with different fallbacks. Without it player 1 gets 3277, while
    // legacy_deadzone gets -1 and so still shows that no title value was given.
    s.p1_deadzone = r.has_deadzone ? static_cast<int>(r.deadzone) : 3277;
    s.legacy_deadzone = r.has_deadzone ? static_cast<int>(r.deadzone) : -1;
    s.lock_mode = r.lock_mode;
    s.lock_device = r.lock_device;
    // game.toml counts ports from 1 and the sink from 0: port 2 becomes 1, and every other value
    // becomes 0.
    if (r.has_multitap_port)
        k.sio_set_multitap_port(r.multitap_port == 2 ? 1 : 0);
    if (r.has_multitap_analog) {
        k.sio_set_multitap_analog(r.multitap_analog ? 1 : 0);
        s.multitap_analog = r.multitap_analog;
    }
    k.sio_set_legacy_cfg(r.legacy_pad_config ? 1 : 0);
}

// Stores what the boot needs from the title. fast_boot and bios_hle are defaults here, since
// apply_boot_settings may replace them with the player's choice.
void handoff_boot_values(const GameConfig &c, StartupSession &s, const HandoffSinks &k)
{
    const RuntimeConfig &r = c.runtime;
    if (psx_env_flag("PSX_GL_FORCE_CPU_PRESENT", PSX_ENV_SET_NOT_ZERO))
        g_gl_fbo_present = true;
    s.entry_pc = c.entry_pc;
    s.fast_boot = r.fast_boot;
    s.bios_hle = r.bios_hle;
    s.bios_hle_keep_intro = r.bios_hle_keep_intro;
    k.mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
    s_openbios_allowed = r.openbios;
    s.exe_path = c.exe;
    s.load_address = c.load_address;
    k.psx_hle_scheduler_set_default(r.hle_scheduler ? 1 : 0);
}

// Works out where overlay code may begin in physical memory. Three sources are tried in rising
// priority: the end of the game's text, the floor in game.toml, and the environment variable.
void handoff_overlay_region(const GameConfig &c)
{
    // For a load address of 0x80010000 and a text size of 0x80000 the sum is 0x80090000, and the
    // mask leaves 0x90000. An end at or below 0x10000 is ignored and the floor keeps its earlier
    // value.
    const uint32_t end = (c.load_address + c.text_size) & kPhysicalMask;
    if (end > 0x10000)
        g_overlay_region_floor = end;
    const uint32_t lo = c.load_address & kPhysicalMask;
    // Compares with the floor just derived from the text end, so it must come after that step. A
    // program loaded at 0x80018000 gives 0x18000; one loaded at 0x80010000 leaves g_text_image_lo
    // unchanged.
    if (lo > 0x10000 && lo < g_overlay_region_floor)
        g_text_image_lo = lo;
    if (c.runtime.has_overlay_region_floor && (c.runtime.overlay_region_floor & kPhysicalMask) >= 0x10000)
        g_overlay_region_floor = c.runtime.overlay_region_floor & kPhysicalMask;
    if (const char *env = std::getenv("PSX_OVERLAY_REGION_FLOOR"); env && *env) {
        // Base 0 lets strtoul accept decimal, 0x-prefixed hex and octal. Text that is no number
        // gives 0, which the check below rejects.
        const uint32_t floor = static_cast<uint32_t>(std::strtoul(env, nullptr, 0)) & kPhysicalMask;
        if (floor >= 0x10000)
            g_overlay_region_floor = floor;
    }
    psx_verbose_printf("velmorant: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                       g_overlay_region_floor, g_text_image_lo);
}

// The overlay cache's settings and the hash that keys its compiled code,
// computed only when the title enables the cache (else it stays 0).
void handoff_overlay_cache(const GameConfig &c, StartupSession &s)
{
    const RuntimeConfig &r = c.runtime;
    s.overlay_cache = r.overlay_cache;
    if (!r.overlay_cache)
        return;
    // Filled by position, so the order must match the declaration of the session's overlay
    // settings. start_overlay_worker later copies these values into its request by name.
    s.overlay = {c.project_root,
                 r.overlay_native_block,
                 r.overlay_backend,
                 r.has_overlay_autocompile_cmd,
                 r.overlay_autocompile_cmd,
                 r.has_overlay_autocompile_cmd_tcc,
                 r.overlay_autocompile_cmd_tcc,
                 r.overlay_capture_history,
                 r.overlay_capture_persist_dir,
                 VelmorantV4::overlay_codegen_config_hash(c)};
}

} // namespace

// The real functions behind the hand-off, built once on first use. Because callers pass the table
// in, the same hand-off can run against other sinks. Entries are matched by position and must
// follow the order in HandoffSinks.
const HandoffSinks &handoff_sinks_live()
{
    static const HandoffSinks sinks = {
        gpu_ws_set_local_viewport_width_sites,
        gpu_ws_set_local_viewport_native_wide,
        gpu_ws_set_local_viewport_state_gate,
        psx_mod_netplay_profile,
        VelmorantV4::mod_runtime_set_netplay_content_negotiation,
        text_xlate_init,
        psx_idle_skip_set_host_writer,
        psx_idle_skip_set_store_tracker,
        psx_idle_skip_set_store_counter_sites,
        psx_build_idle_wait_configure,
        psx_precise_slice_init_from_env,
        psx_vsync_query_hle_add_event_horizon_site,
        psx_vsync_query_hle_add_extra_event_horizon_site,
        psx_projection_scale_load_config,
        gl_renderer_set_texture_window_batching,
        psx_guest_cycle_scale_set_gated,
        psx_guest_cycle_scale_ram_gate_clear,
        psx_guest_cycle_scale_set_ram_reader,
        psx_guest_cycle_scale_ram_gate_add,
        psx_guest_cycle_scale_set,
        psx_guest_cycle_scale_config,
        psx_draw_distance_set_clamp_sites,
        psx_mod_immediate_set_sites,
        VelmorantV4::mod_runtime_set_hide_hidden_features,
        psx_hle_scheduler_set_default,
        sio_set_multitap_port,
        sio_set_multitap_analog,
        sio_set_legacy_cfg,
        widescreen_sinks_live(),
    };
    return sinks;
}

// Reads up to four bytes of guest RAM as a little-endian number for the cycle-scale gate: bytes 34
// 12 with size 2 give 0x1234. Without RAM, or with size 0, the result is 0.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size)
{
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t ram_size = memory_get_ram_bytes();
    if (!ram || ram_size == 0 || size == 0)
        return 0;
    // The mask works as a wrap-around only if the RAM size is a power of two. With 2 MB,
    // 0x80010000 becomes 0x10000. It is applied again to each byte, so a read at the very end
    // continues at address 0.
    const uint32_t at = address & (ram_size - 1);
    uint32_t value = 0;
    for (uint32_t i = 0; i < size && i < 4; ++i)
        value |= static_cast<uint32_t>(ram[(at + i) & (ram_size - 1)]) << (8 * i);
    return value;
}

// Runs every step of the hand-off on one config. It must finish before
// startup_apply_user_settings, which lays the player's values over the session and reads the
// roster, title pad mode and lock set here.
void game_config_handoff(const GameConfig &config, const std::string &path_text, StartupSession &session,
                         const HandoffSinks &sinks)
{
    const RuntimeConfig &r = config.runtime;
    handoff_title(config, session);
    handoff_netplay_view(config, sinks);
    handoff_discs(config, session);
    handoff_runtime_values(config, session, sinks);
    report_deprecated_turbo_keys(r);
    report_turbo_audio_sink(r);
    handoff_idle_skip(r, sinks);
    handoff_vsync_query_sites(config, sinks);
    handoff_host_settings(r);
    // The projection scale is loaded from the config file itself, by path, rather than from the
    // parsed config, so path_text must name the same file.
    g_fov_scale = sinks.psx_projection_scale_load_config(fs::path(path_text));
    sinks.gl_renderer_set_texture_window_batching(r.texture_window_batching ? 1 : 0);
    handoff_guest_cycle_scale(r, sinks);
    widescreen_handoff(config, sinks);
    handoff_controller(r, session, sinks);
    handoff_boot_values(config, session, sinks);
    handoff_overlay_region(config);
    handoff_overlay_cache(config, session);
}
