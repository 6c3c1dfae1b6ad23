// What the vblank presenter asks of the subsystems around it: the debug
// server, input and menus, the save-state menu and rewind, the pads behind
// the serial port, the CD-ROM drive and movie decoder, audio, mods, the
// OpenGL and Vulkan renderers, the window and the present itself. The
// presenter fixes the order of this work; the services are reached through
// this table only, which start-up fills with the subsystems the build
// carries. Every default answers as an absent subsystem would (nothing open,
// nothing pending, no override, the renderer unavailable, not wide), except
// the window entries, which talk to SDL about the attached window, and the
// presenter's own steps (the present, the display aspect, the mod frame
// hooks).
#pragma once
#include <stdint.h>

struct SDL_Renderer;

extern "C" {
// The facts from which the pad-extension layer decides whether the local
// mouse drives a pad this frame, in their fixed order.
typedef struct PresentPadFacts {
    uint8_t port1_overridden;
    uint8_t headless;
    uint8_t netplay_active;
    uint8_t resimulating;
    uint8_t selfcheck_input_locked;
    uint8_t selfcheck_resim_active;
    uint8_t render_pass_active;
    uint8_t savestate_menu_open;
    uint8_t rewind_open;
    uint8_t savestate_input_guard;
    uint8_t host_ui_capture;
} PresentPadFacts;

// The SPU shadow verifier's information, as the display-timing report shows it.
typedef struct PresentSpuHqInfo {
    int enabled;
    int proven;
    unsigned long long reverts;
    double correlation;
    double level_ratio;
    double gain;
} PresentSpuHqInfo;

// What the widescreen layer reports of the current frame for the present
// ring.
typedef struct PresentWsDebug {
    int32_t native_wide_offset; // negative: none
    int32_t game_mode;
    int32_t native43;
    uint32_t last_tag_frame;
    uint32_t gte_verts;
    uint32_t ovh_prims;
    int32_t backdrop;
} PresentWsDebug;

// One composed frame handed to the OpenGL presenter.
typedef struct PresentGlFrame {
    const uint32_t *pixels; // ARGB rows
    int width, height;
    int aa;       // linear filtering
    int box43;    // keep a 4:3 box
    int depth24;  // a 24-bit movie frame
    int fmv_filter;
    uint64_t frame;     // the presenter's vblank count
    uint64_t fmv_epoch; // the movie timeline's epoch
} PresentGlFrame;

typedef struct PresentHostHooks {
    // ---- Session queries ----
    int (*resimulating)(void); // a netplay resimulation runs
    int (*selfcheck_resim_active)(void);
    int (*selfcheck_input_locked)(void);
    int (*selfcheck_replay_input)(void);          // the self-check replays recorded input
    int (*selfcheck_mash_override)(int *buttons); // 1 with a button word to press
    int (*render_pass_active)(void);
    int (*savestate_input_guard)(void);
    int (*host_ui_capture)(void);

    // ---- Debug server and diagnostics ----
    int (*input_override)(int port); // a button word for port 1 or 2, negative for none
    void (*frame_stamp)(uint32_t frame);
    void (*readiness_tick)(void);
    void (*frame_reports)(void); // frame report, performance diagnostics, telemetry, stack depth
    void (*report_pacer_wait)(uint64_t ticks);
    void (*vblank_end)(int turbo, int reached_present);

    // ---- Overlay code and the disc tray ----
    void (*overlay_tick)(void);
    int (*disc_request)(int *disc_index);
    int (*disc_tray_poll)(int request, int disc_index); // positive: the disc is unavailable

    // ---- Input, menus and loops ----
    int (*pad_ext_live)(const PresentPadFacts *facts);
    int (*local_mouse_installed)(void);
    int (*local_mouse_live)(int input_override);
    void (*local_mouse_begin)(int live);
    void (*shortcut_claims)(void);
    int (*drain_events)(void); // 0: the netplay session is being left
    void (*update_gamepads)(void);
    void (*pump_events)(void);
    void (*pause_service)(void);
    void (*pad_toggles)(void); // menu chord, controller recovery, save-state menu and rewind toggles
    int (*hotkey_down)(int kind, int binding);
    int (*fast_forward_key_down)(void); // the keyboard binding of fast-forward
    void (*rewind_frame)(uint32_t ticks_ms);
    int (*runtime_menu_open)(void);
    void (*runtime_menu_loop)(void);
    int (*savestate_menu_open)(void);
    void (*savestate_menu_loop)(void);
    int (*rewind_open)(void);
    void (*rewind_loop)(void);
    int (*pause_depth)(void);
    void (*pause_loop)(void);
    void (*osd_message)(const char *text, int duration_ms);
    void (*osd_status)(const char *text); // the persistent status line; null or empty clears it

    // ---- Pads behind the serial port ----
    void (*netplay_finish_frame)(void);
    void (*controller_source_begin)(void);
    void (*sample_pads)(int input_override);
    void (*apply_override)(int buttons);
    void (*set_pad_state)(int slot, int buttons); // negative: released
    int (*pad_connected)(int slot);
    void (*pad_connect_digital)(int slot); // centred sticks
    void (*env_pad_hold)(void);
    void (*selfcheck_finish_frame)(void);
    void (*rumble)(void);

    // ---- Latency ring ----
    void (*latency_frame_begin)(void);
    void (*latency_mark)(int stage);
    void (*latency_restamp_input)(void);
    void (*latency_set_present_mode)(int swap_interval);

    // ---- CD-ROM drive, movie decoder, audio, mods, display ----
    void (*cdrom_boost_vblank)(void);
    int (*cdrom_load_in_progress)(void);
    int (*cdrom_cd_wait_active)(void);
    int (*cdrom_data_read_active)(void);
    int (*cdrom_xa_stream_active)(void);
    uint32_t (*mdec_decode_count)(void);
    void (*audio_handoff)(int fast_forward, int turbo, int movie_skip);
    void (*audio_session_reset)(void); // a new session: no fade-in pending
    void (*mod_frame_hooks)(void);
    void (*display_aspect)(void);
    void (*widescreen_projection)(void);
    void (*spu_hq_info)(PresentSpuHqInfo *out);

    // ---- Dynamic resolution and the self-check ----
    int (*dynres_enabled)(void);
    void (*dynres_add_wait)(uint64_t ticks);
    void (*dynres_sample)(void);
    void (*selfcheck_flush_load)(void);

    // ---- Netplay tail (inert without a session) ----
    void (*netplay_admit)(int input_override);
    int (*netplay_tail_held)(void);   // lobby return, resimulation or rollback hold
    int (*netplay_catch_up)(void);    // 1 when a catch-up frame was consumed

    // ---- OpenGL and Vulkan renderers ----
    void (*gl_set_present_thread)(int on, int slots);
    int (*gl_render_thread_start)(int frames); // 0: refused
    int (*gl_render_thread_active)(void);
    int (*gl_vendor_is_nvidia)(void);
    void (*gl_set_swap_interval)(int interval);
    void (*vk_set_present_mode)(int interval);
    void (*gl_set_frame_generation_method)(int method);
    void (*gl_set_frame_generation)(int on);
    void (*gl_frame_gen_configure)(double display_hz, double guest_hz);
    void (*gl_frame_boundary)(void);
    int (*gl_interpolation_owns_cadence)(void);
    void (*gl_set_interpolation)(int on, double host_hz, double rate_hz, double pacer_hz, int blend_mode);
    void (*gl_swap_timing_json)(char *buf, int cap);

    // ---- The window and the present ----
    int (*window_exists)(void);
    int (*window_has_focus)(void);
    int (*window_display)(void);
    // The display's refresh rate and the highest rate of its modes at the
    // same size (0 when it reports none).
    void (*display_refresh)(int display, double *hz, double *max_hz);
    int (*renderer_exists)(void);
    void (*set_render_vsync)(int on);
    void (*present_frame)(void);
    void (*window_size)(int *w, int *h); // window units; 0, 0 without a window

    // ---- Present roads (the renderers answer "failed" while absent) ----
    void (*gl_flush_cpu_uploads)(void);
    void (*gl_present_blank)(void);
    void (*gl_set_interpolation_suspended)(int on);
    int (*gl_present_wide_fbo)(int x, int y, int height, int aa); // 0: failed
    void (*gl_sync_cpu)(void);
    int (*gl_present_vram)(int x, int y, int width, int height, int aa, int box43); // 0: failed
    void (*gl_present)(const PresentGlFrame *frame);
    void (*gl_set_display_aspect)(int num, int den);
    void (*gl_fit_wide_aspect)(int display_width, int *num, int *den);
    void (*vk_present_blank)(void);
    void (*vk_present_cpu)(const uint32_t *pixels, int width, int rows, int native43);
    int (*vk_present_wide)(int x, int y, int height, int aa); // 0: failed
    void (*vk_present_vram)(int x, int y, int width, int height, int aa, int box43);
    void (*vk_set_display_aspect)(int num, int den);

    // ---- Widescreen layer (answers "not wide" while absent) ----
    int (*ws_engaged)(void);
    int (*ws_native_wide_configured)(void);
    int (*ws_native_wide_active)(void);
    int (*ws_native_wide_extra)(void); // columns added to a wide picture
    int (*ws_display_width)(void);
    void (*ws_debug)(PresentWsDebug *out);

    // ---- On-screen display and video telemetry ----
    void (*osd_draw_sdl)(SDL_Renderer *renderer);
    // The CPU-drawn overlay panels (ARGB rows): 1 with the image while it is
    // shown, else 0. The rewind strip slides in from the bottom edge by its
    // slide fraction (0 hidden, 1 fully shown).
    int (*savestate_menu_image)(const uint32_t **pixels, int *width, int *height);
    int (*rewind_image)(const uint32_t **pixels, int *width, int *height);
    float (*rewind_slide)(void);
    void (*telemetry_compose)(int kind, int scale, int src_w, int src_h, int out_w, int out_h, int view_w, int view_h);
    void (*telemetry_present)(int result);
    // The present cadence over the last window_ms: presents per second, the
    // hitch count and the longest interval in microseconds (all 0 without
    // telemetry).
    void (*present_cadence)(int window_ms, double *fps, uint32_t *hitches, uint32_t *max_us);
} PresentHostHooks;

extern PresentHostHooks g_present_host;

// Takes over the non-null entries of hooks; null restores the defaults.
void present_host_hooks_install(const PresentHostHooks *hooks);
}
