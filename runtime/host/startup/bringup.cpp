// Console bring-up: after the disc and the BIOS are settled, the mod plan,
// the command line's late overrides, the renderer backend, the session's
// resolution and look with the environment's video switches, the emulated
// GPU and devices in their fixed order, player 1, the disc in the CD-ROM
// drive and its identity, the disc speed, the memory cards, the debug server
// and the exit hooks.
#include "startup.h"

#include "console_wiring.h"
#include "config/ascii_text.h"
#include "config/game_options.h"
#include "config/host_paths.h"
#include "content/text_xlate.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"
#include "core/exec/freeze_watchdog.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "debug/debug_server.h"
#include "devices/cdrom/cdrom.h"
#include "devices/disc/disc_identity.h"
#include "devices/disc/disc_path.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_pad.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_shadow.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_screen.h"
#include "gpu/gr_dispatch.h"
#include "gpu/sw/sw_raster.h"
#include "gte/pgxp.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/input/input_config.h"
#include "host/input/pad_readers.h"
#include "host/launch/launcher_adapter.h"
#include "host/launch/launcher_adapters.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "host/netplay/netplay_lobby.h"
#include "host/title/session_enhancements.h"
#include "host/video/internal_resolution.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "overlay/text_image_guard.h"
#include "render/gl_backend.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_post_effects.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"

#include <SDL.h>

#include <cstdio>
#include <exception>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

bool netplay_session(const StartupRun &run)
{
    return run.options.netplay.enabled != 0;
}

// The disc a multi-disc session's mods read files from: the drive's
// selected roster disc, or the session's disc before the drive has one.
const StartupSession *g_resolver_session = nullptr;
std::string g_resolved_disc;

const char *mounted_roster_disc(void)
{
    const char *mounted = cdrom_disc_roster_path(cdrom_disc_selected());
    if (mounted)
        return mounted;
    g_resolved_disc = g_resolver_session ? g_resolver_session->disc_path.string() : std::string();
    return g_resolved_disc.c_str();
}

int mounted_roster_number(void)
{
    return cdrom_disc_selected();
}

// Each launch starts without a resolver; a roster of two or more discs
// names the mounted one.
void set_mounted_disc_resolver(const StartupSession &s)
{
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    VelmorantV4::mod_runtime_set_match_caps_source(psx_lobby_match_caps);
    g_resolver_session = &s;
    if (s.disc_roster.size() >= 2)
        mod_runtime_set_mounted_disc_resolver(mounted_roster_disc, mounted_roster_number);
}

int commit_mods(const StartupRun &run)
{
    std::string error;
    set_mounted_disc_resolver(run.session);
    if (netplay_session(run)) {
        if (netplay_commit_mods(run.session.disc_path, &error))
            return -1;
        std::fprintf(stderr,
                     g_netplay_content_negotiation ? "velmorant: cannot apply netplay mods: %s\n"
                                                   : "velmorant: cannot clear mods for netplay: %s\n",
                     error.c_str());
        return 1;
    }
    if (VelmorantV4::mod_runtime_commit(run.session.disc_path, &error, true))
        return -1;
    std::fprintf(stderr, "velmorant: cannot launch with selected mods: %s\n", error.c_str());
    return 1;
}

// The command line is applied once more after the settings and the
// launcher: language, debug port, renderer, window title, card folder.
// False when the new language's translation tables cannot be read.
bool apply_late_overrides(StartupRun &run)
{
    StartupSession &s = run.session;
    const StartupOptions &o = run.options;
    try {
        text_xlate_set_language(s.language.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmorant: cannot load the translation tables: %s\n", e.what());
        return false;
    }
    if (o.debug_port >= 0)
        s.debug_port = static_cast<uint16_t>(o.debug_port);
    host_settings_override({HostOverrideStep::command_line, nullptr, &o});
    if (o.window_title)
        s.window_title = *o.window_title;
    if (o.memcard_dir) {
        fs::path dir(*o.memcard_dir);
        if (!VelmorantV4::host_path_is_absolute(dir))
            dir = exe_dir_from_argv(run.argv0()) / dir;
        s.memcard_dir = dir.lexically_normal();
        s.card1.clear();
        s.card2.clear();
    }
    return true;
}

// -1 to go on, else the exit code: a title's netplay profile may refuse the
// renderer before anything of it starts.
int choose_renderer_backend(bool netplay)
{
    if (g_headless_opengl)
        g_video_renderer = 1;
    if (netplay && !psx_mod_netplay_renderer_allowed(g_video_renderer)) {
        std::fprintf(stderr, "velmorant: this title's netplay profile requires OpenGL retained textures; select "
                             "the OpenGL renderer\n");
        return 1;
    }
    if (g_video_renderer == 2) {
        std::printf("velmorant: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
                    "OpenGL instead.\n");
        g_video_renderer = 1;
    }
    const bool opengl = g_video_renderer == 1 && !(g_headless && !g_headless_opengl);
    gr_set_backend(opengl ? 1 : 0);
    psx_verbose_printf("velmorant: renderer backend requested: %s%s\n", opengl ? "opengl" : "software",
                       g_headless_opengl                     ? " (hidden context)"
                       : g_headless && g_video_renderer != 0 ? " (headless)"
                                                             : "");
    gpu_init();
    return -1;
}

// The session's resolution, with the environment's word over it, then the
// scale and the session's look.
void settle_resolution_and_look()
{
    session_internal_resolution();
    host_settings_override({HostOverrideStep::video_resolution});
    startup_internal_resolution();
    host_settings_override({HostOverrideStep::video_look});
}

// The session's look to the emulated GPU and the renderers.
void apply_video_look()
{
    gr_set_texture_filter(g_video_texfilter);
    gpu_set_screen_kind(static_cast<uint32_t>(g_video_screen));
    sw_set_dithering(g_video_dithering);
    startup_apply_gl_renderer_look();
    if (g_video_screen)
        std::printf("velmorant: screen-colour model %s\n",
                    g_video_screen == 1   ? "crt"
                    : g_video_screen == 2 ? "composite"
                                          : "trinitron");
}

// Geometry correction, texture correction and PGXP's switches from the
// video settings, the environment and the requests; a variable that was
// set becomes the session's setting.
void arm_precision_geometry()
{
    HostVideoSettings &v = g_host_video;
    PgxpArmSettings settings{};
    settings.geometry = v.geometry_correction;
    settings.texture = v.perspective_texturing;
    settings.cpu_mode = v.pgxp_cpu_mode;
    settings.tolerance = v.pgxp_tolerance;
    settings.position_fallback = v.pgxp_position_fallback;
    settings.tolerance_given = v.pgxp_tolerance_set;
    settings.position_fallback_given = v.pgxp_position_fallback_set;
    settings.preserve_projection = v.pgxp_preserve_projection;
    settings.player_withheld = v.pgxp_mod_only;
    PgxpPlan plan{};
    uint32_t report[15] = {};
    psx_pgxp_session_arm(&plan, &settings, report);
    bool *const copied[3] = {&v.geometry_correction, &v.perspective_texturing, &v.pgxp_cpu_mode};
    for (int i = 0; i < 3; ++i)
        if (static_cast<int32_t>(report[3 + i]) >= 0)
            *copied[i] = report[3 + i] != 0;
}

void init_devices()
{
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
}

// The sound processor, with the player's high-quality audio choice for its
// float shadow; the CD-ROM drive with the session's disc follows.
void init_sound()
{
    spu_shadow_set_enabled(g_audio_spu_hq ? 1 : 0);
    spu_init();
}

// Player 1's record from the session's device text (none, the keyboard or
// a gamepad, optionally by its GUID text) and pad mode, and port 1 set up
// from it; the gamepad itself is opened with the window's input.
void connect_player_one(const StartupSession &s)
{
    PlayerInput &p = g_players[0];
    p.pad_mode = s.p1_pad_mode;
    p.device_guid[0] = 0;
    const std::string device = VelmorantV4::normalize_launcher_device(s.p1_device);
    if (device.empty() || device == "none") {
        p.mode = 0;
    } else if (device == "keyboard") {
        p.mode = 1;
    } else {
        p.mode = 2;
        if (device != "auto" && device != "gamepad" && device != "controller")
            std::snprintf(p.device_guid, sizeof p.device_guid, "%s", device.c_str());
    }
    p.deadzone = s.p1_deadzone;
    const int mode = effective_player_mode_for_sio(p, 0);
    sio_set_pad_connected(0, dev_any_input_enabled() || p.mode != 0);
    sio_set_pad_analog(0, mode == 1 ? 1 : 0, 128, 128, 128, 128);
    sio_set_pad_config_capable(0, mode != 2 ? 1 : 0);
}

void bind_memory_cards(const StartupSession &s)
{
    const std::string folder = s.memcard_dir.string();
    const std::string card1 = s.card1.string();
    const std::string card2 = s.card2.string();
    const memcard_binding binding = {card1.empty() ? nullptr : card1.c_str(), s.card1_enabled ? 1 : 0,
                                     card2.empty() ? nullptr : card2.c_str(), s.card2_enabled ? 1 : 0};
    memcard_init_slots(folder.c_str(), &binding);
}

void install_exit_hooks()
{
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
    freeze_heartbeat_start("psx-runtime");
}

// The drive could not mount a disc that passed its check: say why and stop.
int mount_failure(const fs::path &disc)
{
    const VelmorantV4::DiscPathResolution r = VelmorantV4::resolve_disc_path(disc);
    std::string message = "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
                          "game would boot with an empty drive.\n\nSelected:\n" +
                          disc.string();
    if (!r.mount.empty() && r.mount != r.requested)
        message += "\nMounted as:\n" + r.mount.string();
    if (!r.message.empty())
        message += "\n\n" + r.message;
    message += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
               "directly also works.";
    launcher_warning("Disc Could Not Be Mounted", message);
    return 1;
}

int mount_disc(const StartupSession &s)
{
    const std::string disc = s.disc_path.string();
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    if (!disc.empty() && !cdrom_has_disc())
        return mount_failure(s.disc_path);
    return -1;
}

// A multi-disc title: the drive gets the roster and the current disc's
// place in it.
void set_disc_roster(StartupSession &s)
{
    if (s.disc_roster.size() < 2)
        return;
    std::vector<std::string> texts;
    for (const fs::path &disc : s.disc_roster)
        texts.push_back(normalize_disc_path_for_launch(disc).string());
    std::vector<const char *> paths;
    for (const std::string &t : texts)
        paths.push_back(t.c_str());
    if (const int index = roster_index_for_disc(s.disc_roster, s.disc_path); index >= 0)
        s.disc_roster_index = index + 1;
    cdrom_disc_roster_set(paths.data(), static_cast<int32_t>(paths.size()), s.disc_roster_index);
}

// Every disc change in play goes through the disc tray: start-up follows the
// mounted disc, settings.toml keeps it and the display names it. The
// fallback disc menu is made for the roster.
void set_disc_tray(StartupRun &run)
{
    static DiscTrayHookContext context;
    StartupSession &s = run.session;
    context.mounted_disc = &s.disc_roster_index;
    context.disc_path = &s.disc_path;
    context.settings_path = startup_settings_file(run);
    context.settings_writable = &s.settings_writable;
    psx_disc_tray_reset_session();
    psx_disc_tray_set_host_hook(startup_disc_tray_hook, &context);
    psx_runtime_menu_init();
}

void arm_warm_routes(const StartupSession &s)
{
    for (const VelmorantV4::RuntimeConfig::WarmCdRoute &route : s.warm_cd_routes) {
        const int rate = static_cast<int>(route.instant_max_per_frame);
        if (cdrom_register_warm_route(static_cast<int32_t>(route.arm_lba), route.lbas.data(),
                                      static_cast<uint32_t>(route.lbas.size()), rate))
            std::printf("velmorant: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                        static_cast<int>(route.arm_lba), route.lbas.size(), rate);
    }
}

void identify_mounted_disc(const StartupSession &s)
{
    bool pal = false;
    if (!s.disc_path.empty()) {
        const VelmorantV4::DiscIdentity id = VelmorantV4::identify_disc(
            s.disc_path, expected_serial_for_disc(s.disc_path, s.title_id), s.disc_crc, s.disc_crc_expected, false,
            nullptr);
        pal = id.region == "PAL";
        if (!id.region.empty())
            std::printf("velmorant: disc region %s (serial %s)\n", id.region.c_str(), id.boot_serial.c_str());
    }
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    if (!s.game_config_path.empty())
        arm_text_image_guard(s.exe_path.string(), s.load_address, s.disc_path.string());
}

// The title's disc speed, or the one a mod of the session asked for.
void set_disc_speed(const StartupSession &s)
{
    int divisor = s.disc_speed == "instant" ? 0 : s.disc_speed == "4x" ? 4 : s.disc_speed == "2x" ? 2 : 1;
    if (g_mod_disc_speed_divisor >= 0)
        divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    if (g_mod_disc_instant_rate > 0)
        cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (s.instant_max_per_frame > 0)
        cdrom_set_instant_rate(static_cast<int>(s.instant_max_per_frame));
    if (divisor != 1)
        std::printf("velmorant: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    static_cast<int>(cdrom_get_instant_rate()));
}

// The video settings' PGXP drawing switches, each overridden by its
// environment variable when set.
void apply_pgxp_drawing()
{
    const auto on = [](const char *name, bool setting) {
        return psx_env_text(name) ? psx_env_flag(name, PSX_ENV_SET_NOT_ZERO) != 0 : setting;
    };
    gl_renderer_set_pgxp_depth(on("PSX_PGXP_DEPTH", g_video_pgxp_depth_buffer));
    gl_renderer_set_pgxp_color_perspective(on("PSX_PGXP_COLOR", g_video_pgxp_color_correction));
    const char *seam = psx_env_text("PSX_PGXP_SEAM");
    gl_renderer_set_pgxp_seam(seam ? std::atoi(seam) : g_video_pgxp_seam);
    const char *threshold = psx_env_text("PSX_PGXP_DEPTH_THRESHOLD");
    gl_renderer_set_pgxp_depth_threshold(threshold ? std::strtof(threshold, nullptr) : g_video_pgxp_depth_threshold);
}

} // namespace

void startup_apply_gl_renderer_look()
{
    gl_renderer_set_post_aa(g_video_post_aa);
    gl_renderer_set_bloom(g_video_bloom);
    gl_renderer_set_post_shader(g_video_post_shader.c_str());
    apply_pgxp_drawing();
    gl_renderer_set_fmv_chroma_smoothing(g_video_fmv_chroma);
    gl_renderer_set_texture_lod(g_video_texture_lod, g_video_aniso);
    gl_renderer_set_accurate_blending(g_video_accurate_blending);
    gl_renderer_set_dithering(g_video_dithering);
    if (psx_env_text("PSX_GL_TEXWIN_BATCH"))
        gl_renderer_set_texture_window_batching(psx_env_flag("PSX_GL_TEXWIN_BATCH", PSX_ENV_SET_NOT_ZERO));
}

int startup_commit_session(StartupRun &run)
{
    if (const int rc = commit_mods(run); rc >= 0)
        return rc;
    run.session.title_audio_buffer_ms = run.session.audio_buffer_ms;
    if (!begin_session_enhancements(netplay_session(run), run.session)) {
        SDL_Quit();
        return 1;
    }
    if (!apply_late_overrides(run)) {
        SDL_Quit();
        return 1;
    }
    return -1;
}

int startup_bring_up(StartupRun &run)
{
    StartupSession &s = run.session;
    if (const int rc = choose_renderer_backend(netplay_session(run)); rc >= 0)
        return rc;
    settle_resolution_and_look();
    apply_video_look();
    arm_precision_geometry();
    init_devices();
    connect_player_one(s);
    init_sound();
    if (const int rc = mount_disc(s); rc >= 0)
        return rc;
    set_disc_roster(s);
    set_disc_tray(run);
    arm_warm_routes(s);
    identify_mounted_disc(s);
    mod_runtime_enable_disc_patches();
    set_disc_speed(s);
    bind_memory_cards(s);
    debug_server_apply_request(s.debug_port);
    install_exit_hooks();
    return -1;
}
