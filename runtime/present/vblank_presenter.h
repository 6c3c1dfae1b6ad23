// The vblank presenter: the callback the emulated GPU runs at every guest
// vblank, inside guest execution on the main thread. All host work of a
// frame happens here in a fixed order (debug commands, events, menus and
// pause loops, pads, loading and movie detection, audio, mod hooks, pacing
// and the present); blocking loops freeze the guest exactly at the vblank.
#pragma once
#include <atomic>
#include <stdint.h>

struct SDL_Window;
struct SDL_Renderer;

extern "C" {
// What the body hands to its wrapper.
typedef struct VblankBodyResult {
    int32_t netplay_active; // a netplay session was active when the pads were fed
    int32_t skipped;        // the pacing rules skipped this vblank's present
    int32_t input_override; // the debug server's port-1 button word, or -1
} VblankBodyResult;

// The vblank callback start-up installs with gpu_set_vblank_callback.
void sdl_vblank_present(void);
// The fixed-order body; called only by sdl_vblank_present.
VblankBodyResult sdl_vblank_present_body(void);
}

// The settings of a session, from start-up (the title's values under the
// player's settings, the environment and the command line).
struct PresentSettings {
    bool headless = false;
    int video_renderer = 0; // 0 software, 1 OpenGL, 2 Vulkan
    bool gl_active = false; // which renderer presents
    bool vk_active = false;
    int fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
    int video_vsync = 1; // -1 adaptive, 0 off, 1 on, 2 variable refresh
    bool frame_interpolation = false;
    int frame_interpolation_fps = 0;
    int frame_blend_mode = 0;
    bool low_latency_input = true; // sample pads again after the wall wait
    bool render_thread = false;
    int render_thread_frames = 2;
    bool present_thread = false;
    int present_thread_slots = 3;
    bool frame_generation = false;
    int frame_generation_method = 0;
    double fast_forward_preference = 4.0; // 1.0..5.0
    bool fast_forward_toggle_mode = false;
    int hotkey_pad_fast_forward = 1528;
    int hotkey_pad_fast_forward_toggle = 0;
    int turbo_loads_enabled = 0;
    int turbo_load_release_frames = 6;  // vblanks turbo stays on after loading stops
    int turbo_load_wall_multiplier = 0; // 2 or more: turbo paced at that speed; else unpaced
    bool auto_skip_fmv = false;
    bool fmv_skip_no_xa = false; // also skip movies without XA audio
    int fmv_skip_no_xa_hold = 4;
    uint32_t fmv_skip_total_table = 0; // guest table of 16-bit movie frame totals; 0: press START
    uint32_t fmv_skip_movie_id = 0;    // guest byte holding the current movie's index
    uint16_t fmv_skip_end_total = 3;
    int depth24_trailing_margin = 8; // columns blanked at the right of a 24-bit picture, 0-64
    int video_scale = 1;             // internal resolution scale
    bool video_aa = false;           // linear filtering of the presented image
    int video_fmv_filter = 0;        // the movie filter handed to the OpenGL presenter
    int video_aspect_num = 4;        // the display aspect
    int video_aspect_den = 3;
    bool ws_adaptive_view = false;   // the aspect follows the window shape
    int ws_adaptive_max_num = 16;    // the widest adaptive aspect
    int ws_adaptive_max_den = 9;
    bool smooth_60fps = false;       // 60 FPS smoothing of the software road
};

// Takes the session's settings; the presenter reads them fresh every vblank.
void present_configure(const PresentSettings &settings);
PresentSettings present_settings();

// The game window and the software presenter's renderer (null, null: none).
// Attaching a window probes its panel and sets the cadence.
void present_attach_window(SDL_Window *window, SDL_Renderer *renderer);

// Whether the presenter waits on the wall-clock pacer: not while the frame
// interpolator owns the cadence, else exactly when a pacing period exists.
bool present_should_wall_pace();
// Clears the per-session presenter state at a new game session.
void present_session_reset();
// A state or rewind snapshot was loaded: the next vblank presents even with
// the display off, and pacing, 60 FPS smoothing and the FPS readout's
// counters start again.
void present_after_state_load();
// The post-load probe traces the next vblanks after a state load (0
// disarms it); each vblank's end counts one off.
void present_post_load_probe_arm(int vblanks);
int present_post_load_probe_left();
// The presenter as before its first vblank: the session state cleared and
// the render thread not tried yet.
void present_reset();

// The wall-clock pacer's next deadline in counter ticks (0: not started).
uint64_t present_pacer_deadline();
// Frame interpolation owns the cadence (it is on, OpenGL presents and the
// interpolator says so).
bool present_interpolation_owns_cadence();

// Counter ticks spent in the presenter's wall-pacing wait (frame report).
extern std::atomic<uint64_t> g_frame_report_wait_ticks;
