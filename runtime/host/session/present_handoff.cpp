// The presenter's hand-off. The OpenGL renderer presents while its context
// came up on the game window (its shots, pacing and telemetry go back
// through the presenter's services), else the software presenter does; the
// drive's loading and movie queries, the decoder's count and the drive's
// save-state boost are the devices'; the pads are sampled into the serial port by the host input
// layer, with the local mouse policy told about the frame and fed the
// window's events; player 1's pad hotkeys and rumble and the audio hand-off
// are the host's. Window events are drained by the host's hotkey layer
// (closing the window ends the run with exit code 0, 1 after a disc that
// could not start; the title's frame limit ends a headless run with 0); its
// on-screen display, volume bar and present-cadence telemetry serve both
// presenters; the menu and rewind loops and their overlay images are the
// host's and rewind's. The debug server's pad words reach the presenter
// through the console's hooks, and a held host pause stops the game in the
// host pause loop. The in-game menu host's service runs every frame; its
// provider draws over the OpenGL picture and captures the pads while open.
// The rollback self-check steps once per frame and loads after the body.
#include "present_handoff.h"

#include "blend_timing.h"
#include "boot_report.h"
#include "host_pause.h"
#include "present_reports_wiring.h"
#include "rewind_frontend.h"
#include "session_shutdown.h"
#include "core/base/host_profiler.h"
#include "core/base/verbose.h"
#include "core/exec/host_hooks.h"
#include "core/exec/crash_report.h"
#include "content/fmv_hd.h"
#include "devices/cdrom/cdrom.h"
#include "gte/gte_extras.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio_pad.h"
#include "devices/spu/spu_shadow.h"
#include "host/audio/audio_handoff.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/input/pad_readers.h"
#include "host/input/pad_sampling.h"
#include "host/title/mod_presentation.h"
#include "host/video/dynres.h"
#include "host/video/gl_window.h"
#include "host/video/live_video.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "menu/host_events.h"
#include "menu/host_osd.h"
#include "menu/menu_host.h"
#include "menu/savestate_frontend.h"
#include "menu/video_telemetry.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_activation.h"
#include "mods/pad_ext.h"
#include "overlay/capture/code_provider.h"
#include "overlay/dirty_ram.h"
#include "overlay/precise_slice.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_diag.h"
#include "present/gpu_timeline.h"
#include "present/present_cadence.h"
#include "present/present_diag.h"
#include "present/present_hooks.h"
#include "present/present_image_ring.h"
#include "present/present_shot.h"
#include "present/vblank_presenter.h"
#include "render/gl_fg.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"
#include "savestate/rewind.h"
#include "savestate/savestate_menu.h"
#include "savestate/selfcheck.h"

#include <SDL.h>

#include <cstdlib>

namespace {

uint32_t s_headless_frames = 0; // 0: a headless run goes on until stopped

// Each frame's number as the presenter counts it: the host profiler stamps
// it with the dirty-RAM instructions run so far, and a headless run with a
// frame limit ends there, as closing the window ends a windowed run.
void stamp_frame(uint32_t frame)
{
    host_frame_stamp(frame, static_cast<uint32_t>(g_dirty_ram_insns_run), 0);
    if (!g_headless || s_headless_frames == 0 || frame < s_headless_frames)
        return;
    psx_verbose_printf("velmorant: headless run ended after %u frames\n", frame);
    psx_precise_slice_report();
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin("headless_frame_limit");
    shutdown_runtime();
    std::exit(0);
}

// The SPU's float shadow as the display-timing report shows it.
void spu_hq_info(PresentSpuHqInfo *out)
{
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    out->enabled = static_cast<int>(info.enabled);
    out->proven = static_cast<int>(info.proven);
    out->reverts = info.reverts;
    out->correlation = info.correlation;
    out->level_ratio = info.level_ratio;
    out->gain = info.gain;
}

// The debug server's pad word for the port this frame (read once per frame).
int debug_input_override(int port)
{
    return g_psx_host.debug_input_override(port);
}

int pad_facts_live(const PresentPadFacts *f)
{
    if (!f)
        return 0;
    PadInputBlocking r{};
    r.override_active = f->port1_overridden;
    r.headless = f->headless;
    r.netplay = f->netplay_active;
    r.resimulating = f->resimulating;
    r.selfcheck_locked = f->selfcheck_input_locked;
    r.selfcheck_replay = f->selfcheck_resim_active;
    r.render_pass = f->render_pass_active;
    r.savestate_menu = f->savestate_menu_open;
    r.rewind_browser = f->rewind_open;
    r.input_guard = f->savestate_input_guard;
    r.host_ui_capture = f->host_ui_capture;
    return pad_ext_live(r);
}

void local_mouse_begin(int live)
{
    psx_local_mouse_begin(video_session_window(), live);
}

int local_mouse_live_for(int input_override)
{
    return local_mouse_live(input_override) ? 1 : 0;
}

void set_pad_state(int slot, int buttons)
{
    g_pad_sio.set_buttons(slot, buttons < 0 ? 0xFFFF : static_cast<uint16_t>(buttons));
}

int pad_connected(int slot)
{
    return g_pad_sio.connected(slot);
}

void connect_digital_pad(int slot)
{
    g_pad_sio.set_type(slot, SIO_PAD_DIGITAL, 0x80, 0x80, 0x80, 0x80);
    g_pad_sio.set_connected(slot, 1);
}

// ---- The OpenGL present roads ----
int gl_present_vram(int x, int y, int width, int height, int aa, int box43)
{
    return g_gl_active ? gl_renderer_present_vram(x, y, width, height, aa, box43) : 0;
}

int gl_present_wide(int x, int y, int height, int aa)
{
    return g_gl_active ? gl_renderer_present_wide_fbo(static_cast<unsigned>(x), y, height, aa) : 0;
}

void gl_present_cpu(const PresentGlFrame *f)
{
    if (!g_gl_active || !f)
        return;
    gl_renderer_set_fmv_filter(static_cast<unsigned>(f->fmv_filter));
    gl_renderer_note_present_depth24(f->depth24);
    gl_renderer_present(f->pixels, f->width, f->height, f->depth24, f->box43, 0, psx_cycle_count, f->frame,
                        f->fmv_epoch, static_cast<uint64_t>(cdrom_get_stream_generation()),
                        cdrom_get_stream_start_lba(), cdrom_get_delivered_lba(),
                        static_cast<int>(mdec_get_decode_count()));
}

void gl_present_blank()
{
    if (g_gl_active)
        gl_renderer_present_blank();
}

void gl_set_display_aspect(int num, int den)
{
    gl_renderer_set_display_aspect(num, den);
}

void gl_fit_wide_aspect(int display_width, int *num, int *den)
{
    if (display_width > 0)
        gl_renderer_fit_wide_aspect(static_cast<unsigned>(display_width), num, den);
}

void gl_flush_cpu_uploads()
{
    if (g_gl_active)
        gl_renderer_flush_cpu_uploads();
}

void gl_sync_cpu()
{
    if (g_gl_active)
        gl_renderer_sync_cpu();
}

// The on-screen messages, the volume bar, the rewind strip and the
// save-state menu over the OpenGL picture.
int gl_osd_image(int kind, GlOsdImage *out, float *slide)
{
    switch (kind) {
    case GL_OSD_MESSAGE:
        return host_osd_image(&out->pixels, &out->width, &out->height);
    case GL_OSD_VOLUME:
        return host_osd_volume_image(&out->pixels, &out->width, &out->height);
    case GL_OSD_REWIND:
        *slide = psx_rewind_slide();
        return psx_rewind_overlay_image(&out->pixels, &out->width, &out->height);
    case GL_OSD_MENU:
        return psx_host_menu_overlay_image(&out->pixels, &out->width, &out->height);
    default:
        return 0;
    }
}

void present_cadence(int window_ms, double *fps, uint32_t *hitches, uint32_t *max_us)
{
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, 0, &c);
    *fps = c.fps;
    *hitches = c.hitches;
    *max_us = c.max_us;
}

// A mod's disc request (request non-zero while one is made): positive when
// the disc could not be inserted.
int disc_tray_poll(int request, int disc_index)
{
    return psx_disc_tray_auto_poll(disc_index, request);
}

// What the widescreen layer reports of the frame for the present ring.
void ws_present_debug(PresentWsDebug *out)
{
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    out->native_wide_offset = d.mode == 2 && d.nw_extra > 0 ? d.nw_extra / 2 : -1;
    out->game_mode = d.game_mode;
    out->native43 = d.present_native_43;
    out->last_tag_frame = d.last_tag_frame;
    out->gte_verts = d.gte_verts;
    out->ovh_prims = d.ovh_prims;
    out->backdrop = d.backdrop.full;
}

// The widescreen layer's answers: the pre-game 4:3 hold, the player's
// native-wide choice, and the layer's frame decision and geometry.
void install_ws_presents(PresentHostHooks &h)
{
    h.ws_engaged = [] { return g_ws_engaged ? 1 : 0; };
    h.ws_native_wide_configured = [] { return g_ws_native_wide ? 1 : 0; };
    h.ws_native_wide_active = ws_native_wide_active;
    h.ws_native_wide_extra = ws_nw_extra;
    h.ws_display_width = gpu_ws_display_width;
    h.ws_debug = ws_present_debug;
}

// After each presented frame: the on-screen display's bookkeeping, and the
// widescreen debug gate's counts become the last frame's.
void gl_frame_presented()
{
    host_osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
}

void sdl_frame_presented(SDL_Renderer *renderer)
{
    host_osd_draw_sdl(renderer);
    psx_ws_dbg_gate_frame_snapshot();
}

// The rollback self-check: its queries, mash input, frame step and the load
// it makes after the vblank body.
void install_selfcheck(PresentHostHooks &h)
{
    h.selfcheck_resim_active = psx_selfcheck_resim_active;
    h.selfcheck_input_locked = psx_selfcheck_input_locked;
    h.selfcheck_replay_input = psx_selfcheck_replay_input;
    h.selfcheck_mash_override = psx_selfcheck_mash_override;
    h.selfcheck_finish_frame = [] { psx_selfcheck_finish_frame(0); };
    h.selfcheck_flush_load = psx_selfcheck_flush_load;
    h.dynres_enabled = dynres_enabled;
    h.dynres_add_wait = dynres_add_wait;
    h.dynres_sample = dynres_vblank_sample;
}

void install_gl_presents(PresentHostHooks &h)
{
    h.gl_present_vram = gl_present_vram;
    h.gl_present_wide_fbo = gl_present_wide;
    h.gl_present = gl_present_cpu;
    h.gl_present_blank = gl_present_blank;
    h.gl_set_display_aspect = gl_set_display_aspect;
    h.gl_fit_wide_aspect = gl_fit_wide_aspect;
    h.gl_set_swap_interval = gl_renderer_set_swap_interval;
    h.gl_swap_timing_json = gl_renderer_swap_timing_json;
    h.gl_flush_cpu_uploads = gl_flush_cpu_uploads;
    h.gl_sync_cpu = gl_sync_cpu;
    h.gl_set_interpolation = gl_renderer_set_interpolation;
    h.gl_set_interpolation_suspended = gl_renderer_set_interpolation_suspended;
    h.gl_interpolation_owns_cadence = gl_renderer_interpolation_owns_cadence;
    GlPresentHooks g = {};
    g.osd_needs_present = host_osd_needs_present;
    g.osd_image = gl_osd_image;
    g.osd_present_done = gl_frame_presented;
    g.hud_draw = psx_host_hud_draw;
    g.overlay_draw = psx_host_overlay_draw;
    g.vsync_owns_cadence = psx_present_vsync_owns_cadence;
    g.shot_take = present_shot_take;
    g.shot_done = present_shot_done;
    g.shot_create = present_shot_create;
    g.telemetry_compose = psx_video_telemetry_compose;
    g.telemetry_present = psx_video_telemetry_present;
    g.timeline_note = gpu_timeline_note;
    g.present_image_width = [](int w, int h) {
        return present_image_ring_accepting() ? static_cast<int>(present_image_ring_thumb_w(w, h)) : 0;
    };
    g.present_image_push = present_image_ring_push;
    g.fmv_hd_lookup = gpu_fmv_hd_lookup;
    g.fmv_hd_reset_tracking = gpu_fmv_hd_reset_tracking;
    g.fmv_hd_shutdown = gpu_fmv_hd_shutdown;
    g.postfx_projection_enable = [](int on) { gte_postfx_projection_enable(on); };
    g.postfx_projection_read = [](uint32_t *h, int32_t *ofx, int32_t *ofy) {
        GtePostFxProjection p{};
        if (!gte_postfx_projection_read(&p))
            return 0;
        *h = p.h;
        *ofx = p.ofx;
        *ofy = p.ofy;
        return 1;
    };
    blend_timing_hooks(g);
    gl_present_hooks_install(&g);
}

PresentHostHooks present_services()
{
    PresentHostHooks h = {};
    h.drain_events = [] { return drain_host_events() ? 1 : 0; };
    h.fast_forward_key_down = host_turbo_key_down;
    h.savestate_input_guard = savestate_input_guard_active;
    h.host_ui_capture = psx_host_ui_capture_active;
    h.pause_service = host_pause_service;
    h.osd_message = host_osd_push;
    h.osd_status = host_osd_set_status;
    h.osd_draw_sdl = sdl_frame_presented;
    h.telemetry_compose = psx_video_telemetry_compose;
    h.telemetry_present = psx_video_telemetry_present;
    h.present_cadence = present_cadence;
    h.overlay_tick = overlay_frame_tick;
    h.cdrom_boost_vblank = cdrom_savestate_boost_vblank;
    h.cdrom_load_in_progress = cdrom_load_in_progress;
    h.cdrom_cd_wait_active = cdrom_savestate_cd_wait_active;
    h.cdrom_data_read_active = cdrom_data_read_active;
    h.cdrom_xa_stream_active = cdrom_xa_stream_active;
    h.mdec_decode_count = mdec_get_decode_count;
    h.pad_ext_live = pad_facts_live;
    h.local_mouse_installed = psx_local_mouse_installed;
    h.local_mouse_live = local_mouse_live_for;
    h.local_mouse_begin = local_mouse_begin;
    h.controller_source_begin = mod_controller_source_begin_frame;
    h.sample_pads = sample_pad_into_sio;
    h.apply_override = apply_input_override_to_sio;
    h.set_pad_state = set_pad_state;
    h.pad_connected = pad_connected;
    h.pad_connect_digital = connect_digital_pad;
    h.env_pad_hold = env_pad_hold_apply;
    h.hotkey_down = hotkey_shortcut_down;
    h.spu_hq_info = spu_hq_info;
    h.shortcut_claims = pad_shortcut_claims;
    h.pad_toggles = pad_hotkey_toggles;
    h.rumble = pad_rumble_vblank;
    h.audio_handoff = psx_audio_vblank_handoff;
    h.audio_session_reset = psx_audio_handoff_session_reset;
    h.rewind_frame = rewind_frame_tick;
    h.rewind_open = psx_rewind_is_open;
    h.rewind_loop = rewind_host_pause_loop;
    h.rewind_image = psx_rewind_overlay_image;
    h.rewind_slide = psx_rewind_slide;
    h.savestate_menu_open = savestate_menu_is_open;
    h.savestate_menu_loop = savestate_menu_host_pause_loop;
    h.savestate_menu_image = psx_host_menu_overlay_image;
    h.runtime_menu_open = psx_runtime_menu_is_open;
    h.runtime_menu_loop = runtime_menu_host_loop;
    h.disc_tray_poll = disc_tray_poll;
    h.disc_request = mod_runtime_disc_request;
    h.widescreen_projection = widescreen_projection_vblank;
    h.frame_stamp = stamp_frame;
    h.input_override = debug_input_override;
    h.pause_depth = psx_host_pause_depth;
    h.pause_loop = host_pause_loop;
    install_gl_presents(h);
    h.gl_render_thread_start = gl_renderer_render_thread_start;
    h.gl_render_thread_active = gl_renderer_render_thread_active;
    h.gl_frame_boundary = gl_renderer_render_thread_frame_boundary;
    h.gl_set_present_thread = gl_renderer_set_present_thread;
    h.gl_set_frame_generation_method = gl_renderer_set_frame_generation_method;
    h.gl_set_frame_generation = gl_renderer_set_frame_generation;
    h.gl_frame_gen_configure = gl_renderer_frame_gen_configure;
    install_ws_presents(h);
    install_selfcheck(h);
    install_present_report_services(h);
    return h;
}

PresentSettings settings_from_startup()
{
    PresentSettings s;
    s.headless = g_headless;
    s.video_renderer = g_video_renderer;
    s.fullscreen = g_fullscreen;
    s.video_vsync = g_video_vsync;
    s.frame_interpolation = g_frame_interpolation;
    s.frame_interpolation_fps = g_frame_interpolation_fps;
    s.frame_blend_mode = g_frame_interpolation_blend;
    s.low_latency_input = g_low_latency_input;
    s.render_thread = g_render_thread;
    s.render_thread_frames = g_host_presentation.render_thread_frames;
    s.present_thread = g_present_thread;
    s.present_thread_slots = g_host_presentation.present_thread_slots;
    s.frame_generation = g_frame_generation;
    s.frame_generation_method = g_frame_generation_method;
    s.fast_forward_preference = g_fast_forward_preference;
    s.fast_forward_toggle_mode = g_fast_forward_toggle_mode;
    s.hotkey_pad_fast_forward = g_hotkey_pad_fast_forward;
    s.hotkey_pad_fast_forward_toggle = g_hotkey_pad_fast_forward_toggle;
    s.turbo_loads_enabled = g_turbo_loads_enabled;
    s.auto_skip_fmv = g_auto_skip_fmv;
    s.fmv_skip_no_xa = g_fmv_skip_no_xa;
    s.fmv_skip_no_xa_hold = g_fmv_skip_no_xa_hold;
    s.fmv_skip_total_table = static_cast<uint32_t>(g_fmv_skip_total_table);
    s.fmv_skip_movie_id = static_cast<uint32_t>(g_fmv_skip_movie_id);
    s.fmv_skip_end_total = static_cast<uint16_t>(g_fmv_skip_end_total);
    s.depth24_trailing_margin = g_video_depth24_trailing_margin;
    s.video_scale = g_video_scale;
    s.video_aa = g_video_aa;
    s.video_fmv_filter = g_video_fmv_filter;
    s.video_aspect_num = g_video_aspect_num;
    s.video_aspect_den = g_video_aspect_den;
    s.ws_adaptive_view = g_ws_adaptive_view;
    s.ws_adaptive_max_num = g_ws_adaptive_max_num;
    s.ws_adaptive_max_den = g_ws_adaptive_max_den;
    s.smooth_60fps = g_smooth_60fps;
    return s;
}

} // namespace

void startup_configure_presenter(uint32_t headless_frames)
{
    s_headless_frames = headless_frames;
    present_configure(settings_from_startup());
    startup_install_report_sources();
    const PresentHostHooks services = present_services();
    present_host_hooks_install(&services);
}
