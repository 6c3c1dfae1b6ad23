// The vblank presenter: the wrapper (video-standard cadence, render thread,
// self-check and dynamic-resolution tails, netplay tail) around the body,
// whose order is fixed. The services are the hooks of present_hooks.h.
#include "vblank_presenter.h"

#include "fast_forward.h"
#include "fps_readout.h"
#include "frame_smoothing.h"
#include "post_load_probe.h"
#include "present_paths.h"
#include "sw_presenter.h"
#include "present_cadence.h"
#include "present_hooks.h"
#include "present_internal.h"
#include "core/base/host_profiler.h"
#include "core/base/psx_env.h"
#include "core/exec/host_hooks.h"
#include "core/exec/scheduler.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_dispatch.h"

#include <SDL.h>

#include <cstdio>

// Carries out the host side of each guest vblank: input, menus, per-frame services, pacing and the
// present. sdl_vblank_present brings the cadence up to date, runs the body, then runs the
// render-thread, self-check, dynamic-resolution and netplay tails. The body reaches the other
// subsystems through the g_present_host hooks and returns a VblankBodyResult, from which the
// netplay tail decides whether to pace. Settings come from g_present_config, while s_state and
// s_frame_pacer carry state from one vblank to the next. The order matters: overrides are read
// before pads are fed, and pads are fed before the frame services run.
PresentConfig g_present_config;
PresentWindow g_present_window = {};
// Shared by wall_wait and netplay_tail through present_pacer_wait. Assigning an empty FramePacer
// restarts pacing, as session resets and state loads do.
FramePacer s_frame_pacer = {};
// Holds 1 while turbo or movie skipping is on; the player's fast-forward alone does not set it.
std::atomic<int> s_presentation_fast_forward{0};
std::atomic<uint64_t> g_frame_report_wait_ticks{0};

namespace {

constexpr int kDiscMessageMs = 5000;

// Main thread only.
struct PresenterState {
    bool render_thread_tried;       // the render thread is started at most once per process
    bool digital_pad_injected_frame; // the debug server drives port 1 this vblank
    bool port2_driven;              // port 2 was driven by an override on the last vblank
    bool present_reached;           // this vblank got as far as the present
    int post_load_probe_left;       // vblanks the post-load probe still traces
};

PresenterState s_state = {};

PsxEnvSwitch s_rumble_trace = PSX_ENV_SWITCH("PSX_RUMBLE_TRACE", PSX_ENV_SET_NOT_ZERO);

// The debug server's button words for both ports, negative for none.
struct InputOverrides {
    int port1;
    int port2;
};

// While either kind of resimulation is active, frame_services withholds the CD-ROM boost and the
// audio hand-off.
bool resimulating_any()
{
    return g_present_host.resimulating() || g_present_host.selfcheck_resim_active();
}

PresentPadFacts pad_facts(bool port1_overridden, bool headless)
{
    const PresentHostHooks &h = g_present_host;
    // The values are matched to the struct by position, so their order must follow the fields of
    // PresentPadFacts. Comparing with 0 before the cast keeps a wide nonzero value true: 256 cast
    // straight to uint8_t would become 0.
    return PresentPadFacts{
        static_cast<uint8_t>(port1_overridden),
        static_cast<uint8_t>(headless),
        static_cast<uint8_t>(g_psx_host.netplay_active() != 0),
        static_cast<uint8_t>(h.resimulating() != 0),
        static_cast<uint8_t>(h.selfcheck_input_locked() != 0),
        static_cast<uint8_t>(h.selfcheck_resim_active() != 0),
        static_cast<uint8_t>(h.render_pass_active() != 0),
        static_cast<uint8_t>(h.savestate_menu_open() != 0),
        static_cast<uint8_t>(h.rewind_open() != 0),
        static_cast<uint8_t>(h.savestate_input_guard() != 0),
        static_cast<uint8_t>(h.host_ui_capture() != 0),
    };
}

void tell_mouse(bool port1_overridden, bool headless)
{
    const PresentPadFacts facts = pad_facts(port1_overridden, headless);
    g_present_host.local_mouse_begin(g_present_host.pad_ext_live(&facts));
}

void disc_tray()
{
    int disc_index = 0;
    // The poll below runs whether or not a disc was requested, and the index stays 0 unless the
    // hook writes it.
    const int request = g_present_host.disc_request(&disc_index);
    if (g_present_host.disc_tray_poll(request, disc_index) > 0)
        g_present_host.osd_message("Disc unavailable. Open game menu to choose another.", kDiscMessageMs);
}

// The save-state menu, rewind and pause loops, each while its condition holds.
void state_loops()
{
    // Each condition is tested after the loop before it has returned. A pause begun inside the
    // menu loop is therefore handled in this same pass, while a menu opened during the pause loop
    // waits for the next call.
    if (g_present_host.savestate_menu_open())
        g_present_host.savestate_menu_loop();
    if (g_present_host.rewind_open())
        g_present_host.rewind_loop();
    if (g_present_host.pause_depth() > 0)
        g_present_host.pause_loop();
}

// Windowed input, toggles and the blocking loops; false when the event drain
// refused (the netplay session is being left).
bool window_input(bool port1_overridden)
{
    // The mouse is told whether its input is live before events are drained; resample_input keeps
    // the same order.
    tell_mouse(port1_overridden, false);
    if (!g_present_host.drain_events())
        return false;
    g_present_host.pause_service();
    g_present_host.pad_toggles();
    fast_forward_toggles();
    g_present_host.rewind_frame(SDL_GetTicks());
    if (g_present_host.runtime_menu_open())
        g_present_host.runtime_menu_loop();
    state_loops();
    return true;
}

// Port 2 follows its override; released once when the override goes away.
void apply_input_override_port2(int buttons)
{
    // Zero is a real word with its own meaning, so only negative values mean no override. After a
    // driven vblank, the first -1 sends one release and clears the flag; further -1 values leave
    // port 2 untouched, so they do not overwrite another source.
    if (buttons < 0) {
        if (s_state.port2_driven)
            g_present_host.set_pad_state(1, -1);
        s_state.port2_driven = false;
        return;
    }
    if (!g_present_host.pad_connected(1))
        g_present_host.pad_connect_digital(1);
    // Pad indices count from 0, so index 1 is port 2.
    g_present_host.set_pad_state(1, buttons);
    s_state.port2_driven = true;
}

// Headless port 1: the override, else the self-check's mash, else neutral.
void feed_headless_pads(int port1)
{
    int mash = 0;
    if (port1 >= 0) {
        g_present_host.apply_override(port1);
    } else if (g_present_host.selfcheck_mash_override(&mash)) {
        g_present_host.apply_override(mash);
    } else {
        // Both ports go neutral here, but pads_into_sio applies the port 2 override afterwards, so
        // an override still wins.
        g_present_host.set_pad_state(0, -1);
        g_present_host.set_pad_state(1, -1);
    }
}

void pads_into_sio(const InputOverrides &in, bool headless)
{
    // Netplay bypasses local sampling and both overrides at this point. The port 1 word still
    // reaches the session later, through r.input_override and netplay_admit.
    if (g_psx_host.netplay_active()) {
        g_present_host.netplay_finish_frame();
        return;
    }
    g_present_host.controller_source_begin();
    // Replayed input replaces the sampling only; the port 2 override, the environment's pad hold
    // and the self-check's end of frame still follow.
    if (!g_present_host.selfcheck_replay_input()) {
        if (headless)
            feed_headless_pads(in.port1);
        else
            g_present_host.sample_pads(in.port1);
    }
    apply_input_override_port2(in.port2);
    g_present_host.env_pad_hold();
    g_present_host.selfcheck_finish_frame();
}

void wall_wait()
{
    // When speed pacing has already run for this vblank, waiting here as well would pace it twice.
    if (speed_pacing_ran() || !present_should_wall_pace())
        return;
    const uint64_t ticks = present_pacer_wait(g_frame_period_ms);
    // Dynamic resolution is given the wait separately, and the same tick count goes to the frame
    // report below.
    if (g_present_host.dynres_enabled())
        g_present_host.dynres_add_wait(ticks);
    g_frame_report_wait_ticks += ticks;
    g_present_host.report_pacer_wait(ticks);
    g_present_host.latency_mark(1);
}

// Pads sampled again after the wait, so the guest reads fresh input; false
// when the event drain refused.
bool resample_input(const InputOverrides &in)
{
    // True means carry on to the present, so skipping the second sample must not look like a
    // refused drain.
    if (!g_present_config.low_latency_input || g_present_host.selfcheck_input_locked())
        return true;
    g_present_host.update_gamepads();
    if (g_present_host.local_mouse_installed()) {
        g_present_host.local_mouse_begin(g_present_host.local_mouse_live(in.port1));
        if (!g_present_host.drain_events())
            return false;
        g_present_host.pause_service();
        // The drain or the pause service may have opened a menu or begun a pause since
        // window_input ran, so the loops are offered again before the present.
        state_loops();
        // Asked again because the events and loops above can change whether the mouse is live.
        g_present_host.local_mouse_begin(g_present_host.local_mouse_live(in.port1));
    } else {
        g_present_host.pump_events();
    }
    g_present_host.sample_pads(in.port1);
    // Sampling comes first, so the port 2 override and then the pad hold are applied on top of the
    // fresh state, as in pads_into_sio.
    apply_input_override_port2(in.port2);
    g_present_host.env_pad_hold();
    g_present_host.latency_restamp_input();
    return true;
}

// Steps 17 to 26: rumble, the CD-ROM boost, loading, movie skipping,
// fast-forward, audio and the per-frame display work.
void frame_services(bool headless)
{
    // Headless runs skip rumble unless PSX_RUMBLE_TRACE asks for it.
    if (!headless || psx_env_switch(&s_rumble_trace))
        g_present_host.rumble();
    g_present_host.latency_frame_begin();
    // Read once so that the CD-ROM and audio decisions agree within one vblank.
    const bool resim = resimulating_any();
    if (!resim)
        g_present_host.cdrom_boost_vblank();
    // These three updates precede the audio hand-off and the flag below, which read the state they
    // leave behind.
    turbo_loads_vblank();
    movie_skip_vblank();
    fast_forward_vblank();
    if (!resim)
        g_present_host.audio_handoff(fast_forward_on(), turbo_on(), movie_skipped());
    s_presentation_fast_forward = turbo_on() || movie_skipped();
    g_present_host.mod_frame_hooks();
    g_present_host.display_aspect();
    g_present_host.widescreen_projection();
}

// Windowed steps 28 to 34; true when the present was reached.
bool pace_and_present(VblankBodyResult &r, const InputOverrides &in)
{
    refresh_host_display_cadence(0, 0);
    if (speed_pacing_drops_present()) {
        // Besides reporting the dropped present, this makes netplay_tail return after admitting
        // input, without a wall wait.
        r.skipped = 1;
        return false;
    }
    // A netplay session waits in netplay_tail, after the present, so waiting here too would pace
    // it twice. Self-check resimulation neither waits nor resamples.
    if (!g_psx_host.netplay_active() && !g_present_host.selfcheck_resim_active()) {
        wall_wait();
        if (!resample_input(in))
            return false;
    }
    // Tested after the wait, so a held vblank still takes its wall-clock time. r.skipped stays 0,
    // which lets netplay_tail pace a held vblank too.
    if (gpu_depth24_present_hold_tick())
        return false;
    const uint64_t present_start = host_span_begin();
    g_present_host.present_frame();
    host_span_end(HOST_SPAN_FRAME_PRESENT, present_start, static_cast<uint32_t>(s_frame_count));
    return true;
}

VblankBodyResult body()
{
    // An early return hands these values to the wrapper: with netplay_active at 0, the netplay
    // tail does not run.
    VblankBodyResult r = {0, 0, -1};
    // Cleared first because several paths leave before the present, and vblank_end must not see
    // the previous vblank's value.
    s_state.present_reached = false;
    psx_scheduler_top_level_resume_clear();
    g_psx_host.debug_poll();
    g_psx_host.debug_frame_end();
    // Read once, after the debug server has been polled, so the first feed and the resample use
    // the same words.
    const InputOverrides in = {g_present_host.input_override(1), g_present_host.input_override(2)};
    s_state.digital_pad_injected_frame = in.port1 >= 0;
    g_present_host.frame_stamp(static_cast<uint32_t>(s_frame_count));
    const bool headless = g_present_config.headless;
    tell_mouse(s_state.digital_pad_injected_frame, headless);
    g_present_host.readiness_tick();
    g_present_host.frame_reports();
    fps_readout_vblank();
    g_present_host.overlay_tick();
    disc_tray();
    // Headless runs never enter window_input, so the runtime menu and the pause loop are served
    // from here instead.
    if (headless && g_present_host.runtime_menu_open())
        g_present_host.runtime_menu_loop();
    g_present_host.shortcut_claims();
    if (!headless && !window_input(s_state.digital_pad_injected_frame))
        return r;
    if (headless && g_present_host.pause_depth() > 0)
        g_present_host.pause_loop();
    // Taken after the blocking loops and just before the pads are fed; the wrapper uses this value
    // rather than asking again after the present.
    r.netplay_active = g_psx_host.netplay_active() ? 1 : 0;
    // Any negative word is folded to -1, so -5 and -1 both reach netplay as no override.
    r.input_override = in.port1 < 0 ? -1 : in.port1;
    pads_into_sio(in, headless);
    frame_services(headless);
    if (headless) {
        // Nothing is presented headless, and the mark also keeps the netplay tail from pacing.
        r.skipped = 1;
        return r;
    }
    s_state.present_reached = pace_and_present(r, in);
    return r;
}

void start_render_thread()
{
    const PresentConfig &c = g_present_config;
    // The present-thread settings are handed over before the render thread is started.
    g_present_host.gl_set_present_thread(c.present_thread, c.present_thread_slots);
    // The tests short-circuit, so the thread is not asked to start unless OpenGL both presents and
    // is the active backend.
    if (c.gl_active && gr_backend() == GR_OPENGL && g_present_host.gl_render_thread_start(c.render_thread_frames)) {
        apply_present_cadence();
        log_present_cadence();
        std::printf("velmorant: render thread on (OpenGL, %d frame(s) in flight)\n", c.render_thread_frames.load());
        if (c.frame_generation) {
            g_present_host.gl_set_frame_generation_method(c.frame_generation_method);
            g_present_host.gl_set_frame_generation(1);
            std::printf("velmorant: Smooth motion (frame generation) on (render thread, from surplus only)\n");
        }
    } else {
        std::printf("velmorant: render thread requested but not started (needs the OpenGL backend without netplay, "
                    "frame interpolation or a 24-bit display)\n");
        if (c.frame_generation)
            std::printf("velmorant: Smooth motion (frame generation) needs the render thread; off\n");
    }
    std::fflush(stdout);
}

void render_thread_vblank()
{
    if (!s_state.render_thread_tried) {
        // Set before the attempt, so a failed start is not repeated at each vblank; present_reset
        // clears it and allows another try.
        s_state.render_thread_tried = true;
        start_render_thread();
    }
    if (g_present_config.frame_generation) {
        // With video_vsync 2, a known ceiling of 144 Hz is used even if the current rate reads 60;
        // with a ceiling of 0 the current rate is used.
        const double ceiling = g_host_refresh_max_hz;
        const double display_hz =
            g_present_config.video_vsync == 2 && ceiling > 0.0 ? ceiling : g_host_refresh_hz.load();
        const double period = g_guest_frame_period_ms;
        // A period of 20 ms gives 50 Hz. A period of zero or less passes 0 and avoids the
        // division.
        g_present_host.gl_frame_gen_configure(display_hz, period > 0.0 ? 1000.0 / period : 0.0);
    }
    g_present_host.gl_frame_boundary();
}

void netplay_tail(const VblankBodyResult &r)
{
    // Input is admitted even when the present was skipped, which is why this precedes the early
    // return.
    g_present_host.netplay_admit(r.input_override);
    if (r.skipped || g_present_host.netplay_tail_held())
        return;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The depth test comes first, so a 24-bit picture never asks to catch up and goes on to the
    // normal pacing.
    if (!info.depth24 && g_present_host.netplay_catch_up())
        return; // no wall wait: the guest runs ahead
    if (!present_should_wall_pace())
        return;
    g_present_host.report_pacer_wait(present_pacer_wait(g_frame_period_ms));
    g_present_host.latency_mark(1);
}

} // namespace

uint64_t present_pacer_wait(double period_ms)
{
    // Returns elapsed counter ticks, although the period is given in milliseconds.
    const uint64_t before = host_perf_counter();
    frame_pacer_wait(&s_frame_pacer, period_ms);
    return host_perf_counter() - before;
}

extern "C" {

VblankBodyResult sdl_vblank_present_body(void)
{
    const VblankBodyResult r = body();
    // body() has several exits; calling it from here gives each of them the same end-of-vblank
    // report and probe countdown.
    g_present_host.vblank_end(turbo_on() || movie_skipped(), s_state.present_reached);
    // Stops at 0: a probe armed with 3 reads 2, 1, 0 after the next three vblanks.
    if (s_state.post_load_probe_left > 0)
        --s_state.post_load_probe_left;
    return r;
}

void sdl_vblank_present(void)
{
    // Done before the body, which paces with the resulting period.
    sync_guest_cadence_to_video_standard();
    const VblankBodyResult r = sdl_vblank_present_body();
    if (g_present_config.render_thread)
        render_thread_vblank();
    g_present_host.selfcheck_flush_load();
    if (g_present_host.dynres_enabled() && g_present_config.gl_active)
        g_present_host.dynres_sample();
    if (r.netplay_active)
        netplay_tail(r);
}
}

bool present_interpolation_owns_cadence()
{
    // The interpolator is queried only once both settings hold, so it is not called when another
    // renderer presents.
    return g_present_config.frame_interpolation && g_present_config.gl_active &&
           g_present_host.gl_interpolation_owns_cadence();
}

bool present_should_wall_pace()
{
    return !present_interpolation_owns_cadence() && g_frame_period_ms > 0.0;
}

uint64_t present_pacer_deadline()
{
    return s_frame_pacer.next;
}

void present_session_reset()
{
    // Only the flag is dropped; no release is sent to port 2. The other fields of s_state,
    // including the render-thread attempt, survive a session reset.
    s_state.port2_driven = false;
    s_frame_pacer = FramePacer{};
    fast_forward_session_reset();
    present_paths_session_reset();
    sw_present_session_reset();
    smooth_60_reset();
    frame_blend_reset();
    fps_readout_restart();
    fps_readout_forget_title();
    g_present_host.audio_session_reset();
    gpu_vblank_clear_deferred_present();
}

void present_after_state_load()
{
    // A load continues the same session, so unlike present_session_reset this leaves audio,
    // fast-forward and the port 2 flag alone.
    present_paths_advance_fmv_epoch();
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
    smooth_60_reset();
    s_frame_pacer = FramePacer{};
    fps_readout_restart();
}

void present_post_load_probe_arm(int vblanks)
{
    // Negative counts become 0, and the probe is told the clamped value, so both sides agree.
    s_state.post_load_probe_left = vblanks > 0 ? vblanks : 0;
    post_load_probe_armed(s_state.post_load_probe_left);
}

int present_post_load_probe_left()
{
    return s_state.post_load_probe_left;
}

void present_reset()
{
    s_state = PresenterState{};
    present_session_reset();
    fps_readout_reset();
}

void present_configure(const PresentSettings &s)
{
    // Copied field by field: a new setting must be added here and in present_settings, or it is
    // lost on the way in or out.
    PresentConfig &c = g_present_config;
    c.headless = s.headless;
    c.video_renderer = s.video_renderer;
    c.gl_active = s.gl_active;
    c.vk_active = s.vk_active;
    c.fullscreen = s.fullscreen;
    c.video_vsync = s.video_vsync;
    c.frame_interpolation = s.frame_interpolation;
    c.frame_interpolation_fps = s.frame_interpolation_fps;
    c.frame_blend_mode = s.frame_blend_mode;
    c.low_latency_input = s.low_latency_input;
    c.render_thread = s.render_thread;
    c.render_thread_frames = s.render_thread_frames;
    c.present_thread = s.present_thread;
    c.present_thread_slots = s.present_thread_slots;
    c.frame_generation = s.frame_generation;
    c.frame_generation_method = s.frame_generation_method;
    c.fast_forward_preference = s.fast_forward_preference;
    c.fast_forward_toggle_mode = s.fast_forward_toggle_mode;
    c.hotkey_pad_fast_forward = s.hotkey_pad_fast_forward;
    c.hotkey_pad_fast_forward_toggle = s.hotkey_pad_fast_forward_toggle;
    c.turbo_loads_enabled = s.turbo_loads_enabled;
    c.turbo_load_release_frames = s.turbo_load_release_frames;
    c.turbo_load_wall_multiplier = s.turbo_load_wall_multiplier;
    c.auto_skip_fmv = s.auto_skip_fmv;
    c.fmv_skip_no_xa = s.fmv_skip_no_xa;
    c.fmv_skip_no_xa_hold = s.fmv_skip_no_xa_hold;
    c.fmv_skip_total_table = s.fmv_skip_total_table;
    c.fmv_skip_movie_id = s.fmv_skip_movie_id;
    c.fmv_skip_end_total = s.fmv_skip_end_total;
    c.depth24_trailing_margin = s.depth24_trailing_margin;
    c.video_scale = s.video_scale;
    c.video_aa = s.video_aa;
    c.video_fmv_filter = s.video_fmv_filter;
    c.video_aspect_num = s.video_aspect_num;
    c.video_aspect_den = s.video_aspect_den;
    c.ws_adaptive_view = s.ws_adaptive_view;
    c.ws_adaptive_max_num = s.ws_adaptive_max_num;
    c.ws_adaptive_max_den = s.ws_adaptive_max_den;
    c.smooth_60fps = s.smooth_60fps;
    // The aspect is also passed on by this call; storing the two numbers alone would not do that.
    present_set_display_aspect(s.video_aspect_num, s.video_aspect_den);
}

PresentSettings present_settings()
{
    const PresentConfig &c = g_present_config;
    PresentSettings s;
    s.headless = c.headless;
    s.video_renderer = c.video_renderer;
    s.gl_active = c.gl_active;
    s.vk_active = c.vk_active;
    s.fullscreen = c.fullscreen;
    s.video_vsync = c.video_vsync;
    s.frame_interpolation = c.frame_interpolation;
    s.frame_interpolation_fps = c.frame_interpolation_fps;
    s.frame_blend_mode = c.frame_blend_mode;
    s.low_latency_input = c.low_latency_input;
    s.render_thread = c.render_thread;
    s.render_thread_frames = c.render_thread_frames;
    s.present_thread = c.present_thread;
    s.present_thread_slots = c.present_thread_slots;
    s.frame_generation = c.frame_generation;
    s.frame_generation_method = c.frame_generation_method;
    s.fast_forward_preference = c.fast_forward_preference;
    s.fast_forward_toggle_mode = c.fast_forward_toggle_mode;
    s.hotkey_pad_fast_forward = c.hotkey_pad_fast_forward;
    s.hotkey_pad_fast_forward_toggle = c.hotkey_pad_fast_forward_toggle;
    s.turbo_loads_enabled = c.turbo_loads_enabled;
    s.turbo_load_release_frames = c.turbo_load_release_frames;
    s.turbo_load_wall_multiplier = c.turbo_load_wall_multiplier;
    s.auto_skip_fmv = c.auto_skip_fmv;
    s.fmv_skip_no_xa = c.fmv_skip_no_xa;
    s.fmv_skip_no_xa_hold = c.fmv_skip_no_xa_hold;
    s.fmv_skip_total_table = c.fmv_skip_total_table;
    s.fmv_skip_movie_id = c.fmv_skip_movie_id;
    // The config field is narrowed back to 16 bits; a value set by present_configure came from a
    // uint16_t and survives the round trip.
    s.fmv_skip_end_total = static_cast<uint16_t>(c.fmv_skip_end_total);
    s.depth24_trailing_margin = c.depth24_trailing_margin;
    s.video_scale = c.video_scale;
    s.video_aa = c.video_aa;
    s.video_fmv_filter = c.video_fmv_filter;
    s.video_aspect_num = c.video_aspect_num;
    s.video_aspect_den = c.video_aspect_den;
    s.ws_adaptive_view = c.ws_adaptive_view;
    s.ws_adaptive_max_num = c.ws_adaptive_max_num;
    s.ws_adaptive_max_den = c.ws_adaptive_max_den;
    s.smooth_60fps = c.smooth_60fps;
    return s;
}

void present_attach_window(SDL_Window *window, SDL_Renderer *renderer)
{
    // Stored before the refresh, so the cadence is worked out with the new window already in
    // place.
    g_present_window = PresentWindow{window, renderer};
    refresh_host_display_cadence(1, 1);
}
