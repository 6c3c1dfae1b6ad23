// The last stretch of start-up: the host side of the session (a window, or
// none when headless), the per-vblank presenter, the guest CPU context and
// BIOS emulation, then the guest itself on the main thread. When the guest
// stops, the exit trace is written and the session shut down.
#include "startup.h"

#include "exit_trace.h"
#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"
#include "core/bios/bios_hle.h"
#include "core/bus/psx_memory.h"
#include "core/exec/crash_report.h"
#include "core/exec/scheduler.h"
#include "core/time/interrupts.h"
#include "debug/debug_server.h"
#include "devices/spu/audio_trace.h"
#include "gpu/gpu_display.h"
#include "host/audio/audio_output.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/input/input_config.h"
#include "host/launch/launcher_adapter.h"
#include "host/session/boot_report.h"
#include "host/session/netplay_session.h"
#include "host/session/present_handoff.h"
#include "host/session/rewind_frontend.h"
#include "host/session/menu_handoff.h"
#include "host/session/savestate_setup.h"
#include "host/session/session_shutdown.h"
#include "host/video/gl_window.h"
#include "host/video/internal_resolution.h"
#include "host/video/live_video.h"
#include "host/video/window_icon.h"
#include "menu/host_osd.h"
#include "menu/menu_hooks.h"
#include "menu/menu_host.h"
#include "mods/mod_runtime.h"
#include "overlay/dirty_ram.h"
#include "overlay/precise_slice.h"
#include "present/present_cadence.h"
#include "present/present_diag.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace {

SDL_Window *s_window = nullptr;
SDL_Renderer *s_renderer = nullptr;

// The latency report names the presenting backend and its swap mode.
void tell_latency_ring_backend()
{
    latency_ring_set_backend(g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());
}

int start_headless()
{
    audio_trace_init();
    psx_audio_start(false, 0);
    const int rc = g_headless_opengl ? gl_window_start_hidden() : -1;
    if (!g_headless_opengl)
        psx_verbose_printf("velmorant: headless frontend enabled\n");
    if (rc < 0)
        tell_latency_ring_backend();
    return rc;
}

void set_interactive_hints()
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

// The gamepad map, key bindings and host hotkeys beside the program, player 1's dead
// zone (the player's, else the legacy one, else the default), and player
// 1's gamepad opened.
void start_input(const StartupRun &run)
{
    load_input_config(run.argv0());
    load_host_keymap(run.argv0());
    const StartupSession &s = run.session;
    const int deadzone = s.p1_deadzone >= 0 ? s.p1_deadzone : s.legacy_deadzone >= 0 ? s.legacy_deadzone : 3277;
    g_players[0].deadzone = controller_deadzone = std::min(deadzone, 32767);
    refresh_player_devices();
}

int start_software_presenter();

// The configured window mode, once the window presents.
void apply_window_mode()
{
    if (g_fullscreen != 0 && psx_window_fullscreen_set(s_window, g_fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
}

// The presenter learns which renderer presents once the window has started.
void tell_presenter_gl_active()
{
    PresentSettings settings = present_settings();
    settings.gl_active = true;
    present_configure(settings);
}

int start_window(const StartupRun &run)
{
    set_interactive_hints();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    start_input(run);
    audio_trace_init();
    psx_audio_start(true, run.session.audio_buffer_ms);
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (g_hidden_window) {
        flags |= SDL_WINDOW_HIDDEN;
        g_fullscreen = 0;
    }
    int width = std::max(g_video_win_w, 0), height = 0;
    clamp_window_aspect(&width, &height, g_video_aspect_num, g_video_aspect_den);
    // The OpenGL renderer draws into the window itself; the software
    // presenter, also its fallback, draws through an SDL renderer.
    s_window = gl_window_create(run.session.window_title.c_str(), width, height, flags);
    if (!s_window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return 1;
    }
    psx_apply_window_icon(s_window, run.argv0());
    video_attach_window(s_window);
    if (gl_window_wanted()) {
        startup_window_resolution(s_window);
        gl_window_start(s_window);
    }
    tell_latency_ring_backend();
    const int rc = g_gl_active ? -1 : start_software_presenter();
    if (rc >= 0)
        return rc;
    if (g_gl_active) {
        tell_presenter_gl_active();
        present_attach_window(s_window, nullptr);
        gl_window_start_blending();
    }
    psx_video_current(&g_video_boot);
    kestal_overlay_setup(run.argv0(), run.session.title_name);
    apply_window_mode();
    return -1;
}

int start_software_presenter()
{
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_GetWindowFlags(s_window) & SDL_WINDOW_OPENGL)
        gl_window_for_sdl_renderer();
    s_renderer = SDL_CreateRenderer(s_window, -1, g_video_vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!s_renderer)
        s_renderer = SDL_CreateRenderer(s_window, -1, 0);
    if (!s_renderer) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return 1;
    }
    if (!sw_presenter_init(s_renderer, g_video_aspect_num, g_video_aspect_den)) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
        return 1;
    }
    present_attach_window(s_window, s_renderer);
    return -1;
}

// A title netplay profile with the boot-skip flag decides the boot of every
// peer alike: boot skip on, BIOS call emulation and the kept intro off.
void configure_bios_emulation(const StartupSession &s, bool netplay)
{
    PsxBiosHleRequest request{};
    request.call_hle_requested = s.bios_hle;
    request.keep_intro = s.bios_hle_keep_intro;
    request.boot_skip_requested = s.fast_boot;
    request.game_entry_known = s.entry_pc != 0;
    psx_bios_hle_apply_env(&request);
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    if (netplay && profile && profile->boot_skip) {
        request.boot_skip_requested = 1;
        request.call_hle_requested = 0;
        request.keep_intro = 0;
    }
    psx_bios_hle_start(&request);
}

void bind_cpu(CPUState &cpu)
{
    psx_cpu_init_state(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&cpu);
}

void shut_down()
{
    debug_server_set_cpu(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    psx_audio_stop();
    present_attach_window(nullptr, nullptr);
    video_attach_window(nullptr);
    sw_presenter_shutdown();
    gl_window_shutdown();
    host_osd_release_textures();
    if (s_renderer)
        SDL_DestroyRenderer(s_renderer);
    if (s_window)
        SDL_DestroyWindow(s_window);
    s_renderer = nullptr;
    s_window = nullptr;
    close_player(g_players[0]);
    SDL_Quit();
}

// A netplay session asked for on the command line. This build has no
// transport, so the start fails: it is reported and the run ends with 1;
// for a session launched from the lobby the soft exit records why and asks
// for the lobby instead.
int start_netplay(const StartupRun &run)
{
    const PsxNetplayConfig &config = run.options.netplay;
    if (!config.enabled)
        return -1;
    const int code = psx_netplay_start(&config);
    if (code == 0)
        return -1;
    netplay_start_failure(code, config);
    if (!g_netplay_from_lobby)
        return 1;
    netplay_soft_exit("netplay_start_failed");
    return 0;
}

// Save states and rewind for a title with an entry PC, then the load the
// environment asks for.
void configure_save_states_and_rewind(const StartupSession &s)
{
    if (!startup_configure_save_states(s))
        return;
    startup_configure_rewind(memory_get_bios_checksum(), s.entry_pc);
    startup_stage_start_load();
}

// Each vertical blank: the built-in BIOS's boot report first, then the
// present.
void vblank_present_and_watch_boot()
{
    boot_report_vblank();
    sdl_vblank_present();
}

void report_completion(const CPUState &cpu)
{
    psx_verbose_printf("velmorant runtime: execution completed, PC=0x%08X\n", cpu.pc);
    psx_precise_slice_report();
}

// The launcher's game record as start-up fills it, which the in-game menu
// host completes for this game.
void menu_launcher_game_info(KestalLauncherCGameInfo *out)
{
    ae_fill_psx_launcher_game_info(out, nullptr, nullptr, 1, false, false, 1, nullptr, 0);
}

} // namespace

int startup_run_guest(StartupRun &run)
{
    startup_configure_menu_host(run.argc, run.argv);
    MenuServices launcher{};
    launcher.launcher_game_info = menu_launcher_game_info;
    menu_services_install(&launcher);
    startup_configure_presenter(run.session.headless_frames);
    if (const int rc = g_headless ? start_headless() : start_window(run); rc >= 0) {
        shut_down();
        return rc;
    }
    present_session_reset();
    boot_report_watch(run.session.disc_path.string());
    gpu_set_vblank_callback(vblank_present_and_watch_boot);
    if (const int rc = start_netplay(run); rc >= 0) {
        gpu_set_vblank_callback(nullptr);
        shut_down();
        return rc;
    }
    CPUState cpu;
    bind_cpu(cpu);
    configure_bios_emulation(run.session, run.options.netplay.enabled != 0);
    configure_save_states_and_rewind(run.session);
    startup_configure_selfcheck(&cpu, run.session.entry_pc);
    startup_arm_traces();
    psx_verbose_printf("velmorant runtime: executing from PC=0x%08X\n", cpu.pc);
    psx_verbose_printf("velmorant: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                       psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    psx_scheduler_run(&cpu);
    write_exit_trace("psx_cps_exit_trace.json", cpu);
    if (psx_env_flag("PSX_EXIT_HALT", PSX_ENV_SET_NOT_ZERO))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    report_completion(cpu);
    shutdown_runtime();
    gpu_set_vblank_callback(nullptr);
    shut_down();
    return 0;
}
