// State the presenter's modules share: the settings start-up gives it, the
// window it presents to, the wall-clock pacer and the per-vblank speed-up
// flag. Nothing outside the present unit includes this except its tests.
#pragma once
#include "host_timing.h"

#include <atomic>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;

// The settings of the session (present_configure). Word-sized atomics: the
// render thread asks the cadence policy while the main thread may change
// them between frames.
struct PresentConfig {
    std::atomic<bool> headless{false};
    std::atomic<int> video_renderer{0};
    std::atomic<bool> gl_active{false};
    std::atomic<bool> vk_active{false};
    std::atomic<int> fullscreen{0};
    std::atomic<int> video_vsync{1};
    std::atomic<bool> frame_interpolation{false};
    std::atomic<int> frame_interpolation_fps{0};
    std::atomic<int> frame_blend_mode{0};
    std::atomic<bool> low_latency_input{true};
    std::atomic<bool> render_thread{false};
    std::atomic<int> render_thread_frames{2};
    std::atomic<bool> present_thread{false};
    std::atomic<int> present_thread_slots{3};
    std::atomic<bool> frame_generation{false};
    std::atomic<int> frame_generation_method{0};
    std::atomic<double> fast_forward_preference{4.0};
    std::atomic<bool> fast_forward_toggle_mode{false};
    std::atomic<int> hotkey_pad_fast_forward{1528};
    std::atomic<int> hotkey_pad_fast_forward_toggle{0};
    std::atomic<int> turbo_loads_enabled{0};
    std::atomic<int> turbo_load_release_frames{6};
    std::atomic<int> turbo_load_wall_multiplier{0};
    std::atomic<bool> auto_skip_fmv{false};
    std::atomic<bool> fmv_skip_no_xa{false};
    std::atomic<int> fmv_skip_no_xa_hold{4};
    std::atomic<uint32_t> fmv_skip_total_table{0};
    std::atomic<uint32_t> fmv_skip_movie_id{0};
    std::atomic<uint32_t> fmv_skip_end_total{3};
    std::atomic<int> depth24_trailing_margin{8};
    std::atomic<int> video_scale{1}; // internal resolution scale
    std::atomic<bool> video_aa{false}; // linear filtering of the presented image
    std::atomic<int> video_fmv_filter{0};
    std::atomic<int> video_aspect_num{4}; // the configured display aspect
    std::atomic<int> video_aspect_den{3};
    std::atomic<bool> ws_adaptive_view{false}; // the aspect follows the window shape
    std::atomic<int> ws_adaptive_max_num{16};
    std::atomic<int> ws_adaptive_max_den{9};
    std::atomic<bool> smooth_60fps{false};
};

extern PresentConfig g_present_config;

// The game window and the software presenter's SDL renderer; both null when
// headless.
struct PresentWindow {
    SDL_Window *window;
    SDL_Renderer *renderer;
};

extern PresentWindow g_present_window;

// The wall-clock pacer shared by every wait of the presenter.
extern FramePacer s_frame_pacer;
// 1 while this vblank runs faster than real time (fast-forward, turbo
// loads, a movie skip); other modules read it between vblanks.
extern std::atomic<int> s_presentation_fast_forward;

// Waits on the shared pacer for period_ms; the ticks waited.
uint64_t present_pacer_wait(double period_ms);
