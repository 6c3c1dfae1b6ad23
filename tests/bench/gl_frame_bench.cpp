// Frames per second of a frame-sized script of textured triangles (4,800
// per frame: an opaque 4-bit layer and an additive 15-bit layer over a
// 320 x 240 screen) through the OpenGL renderer at internal scales 1 and 4,
// next to the software rasterizer at the same scales. The GL frame ends
// with the batches drawn and the GPU finished. On a machine without a GL
// 3.3 core context (SDL's offscreen driver) the GL cases skip.
//
// The drawing area is the screen, which the opaque layer covers whole, so
// every frame leaves the same picture, and every draw sets the mask bit
// (drawn_pixels.h): after the timed frames exactly the screen's pixels must
// be marked, in the GPU's surface packed into VRAM words or in the software
// rasterizer's surfaces, and the GPU's words must be within one 5-bit step
// per channel of the software rasterizer's frame (the renderer tests'
// bound); otherwise the benchmark stops with an error. The same script
// recorded for the render thread is timed beside it (its own comment).
#include "bench_gl_window.h"
#include "bench_runner.h"
#include "drawn_pixels.h"

#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/gr_dispatch.h"
#include "gpu/sw/sw_raster.h"
#include "render/gl_backend.h"
#include "core/base/psx_env.h"
#include "render/gl_coherence.h"
#include "render/gl_fg.h"
#include "render/gl_fg_internal.h"
#include "render/gl_present.h"
#include "render/gl_hiw.h"
#include "render/gl_internal.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCols = 40, kRows = 30, kCell = 8; // 320 x 240
constexpr int kScreenW = kCols * kCell, kScreenH = kRows * kCell;
constexpr uint16_t kPage4 = 10, kPage15 = (2 << 7) | 12;
constexpr uint16_t kClutX = 0, kClutY = 480;
constexpr int kTrianglesPerFrame = kCols * kRows * 2 * 2;

std::vector<uint16_t> &image()
{
    static std::vector<uint16_t> pixels(GPU_VRAM_PIXELS);
    return pixels;
}

// Random VRAM (no transparent texel or CLUT entry), unmarked where frames draw.
void fill_image()
{
    std::mt19937 rng(11);
    for (uint16_t &p : image())
        p = static_cast<uint16_t>(rng() | 1);
    drawn_clear_marks(image().data());
}

// The drawing state every frame keeps: the screen as the drawing area, and
// the mask bit set by every draw.
void begin_frames(const GrBackend &b)
{
    b.set_draw_area(0, 0, kScreenW - 1, kScreenH - 1);
    b.set_mask_bits(1, 0);
}

void end_frames(const GrBackend &b)
{
    b.set_draw_area(0, 0, GPU_VRAM_WIDTH - 1, GPU_VRAM_HEIGHT - 1);
    b.set_mask_bits(0, 0);
}

void quad(const GrBackend &b, int x, int y, int u, int v, uint16_t page)
{
    b.draw_textured_triangle(x, y, u, v, x + kCell, y, u + kCell, v, x, y + kCell, u, v + kCell, kClutX, kClutY, page);
    b.draw_textured_triangle(x + kCell, y, u + kCell, v, x, y + kCell, u, v + kCell, x + kCell, y + kCell, u + kCell,
                             v + kCell, kClutX, kClutY, page);
}

void frame_script(const GrBackend &b)
{
    b.set_semi_transparency(0, 0);
    b.set_color_modulation(110, 140, 170, 0);
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i)
            quad(b, i * kCell, j * kCell, (i * 13) & 127, (j * 7) & 127, kPage4);
    b.set_semi_transparency(1, 1);
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i)
            quad(b, i * kCell + 3, j * kCell + 2, (i * 5) & 127, (j * 11) & 127, kPage15);
}

SDL_Window *gl_window()
{
    static SDL_Window *window = bench::hidden_gl_window("velmorant bench", 64, 64);
    return window;
}

void report(benchmark::State &state)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTrianglesPerFrame,
                                                       benchmark::Counter::kIsRate);
}

// One frame of the software rasterizer at scale 1 from the filled VRAM.
std::vector<uint16_t> software_frame()
{
    std::vector<uint16_t> frame = image();
    SW_BACKEND.init(frame.data());
    SW_BACKEND.set_scale(1);
    begin_frames(SW_BACKEND);
    frame_script(SW_BACKEND);
    end_frames(SW_BACKEND);
    sw_renderer_rebind_vram(image().data());
    return frame;
}

// Words further than one 5-bit step per channel from the reference's, or
// with another mask bit.
int64_t words_off(const std::vector<uint16_t> &words, const std::vector<uint16_t> &reference)
{
    int64_t off = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const int a = words[i], b = reference[i];
        bool far = (a ^ b) >> 15;
        for (int shift = 0; shift < 15; shift += 5)
            far |= std::abs(((a >> shift) & 31) - ((b >> shift) & 31)) > 1;
        off += far;
    }
    return off;
}

// The GPU's picture after the timed frames: the screen marked and the words
// near the software rasterizer's. Stops the benchmark with an error when not.
bool check_gpu_frame(benchmark::State &state, const std::vector<uint16_t> &reference)
{
    std::vector<uint16_t> words(GPU_VRAM_PIXELS);
    if (!gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, words.data())) {
        state.SkipWithError("the GPU surface does not read back");
        return false;
    }
    if (!drawn_expect(state, "GPU surface", drawn_count_marks(words.data(), GPU_VRAM_WIDTH, 1), kScreenW * kScreenH))
        return false;
    const int64_t off = words_off(words, reference);
    if (off == bench::expected(int64_t{0}))
        return true;
    state.SkipWithError(
        ("GPU surface: " + std::to_string(off) + " words away from the software rasterizer's").c_str());
    return false;
}

void BM_GlTexturedFrame(benchmark::State &state)
{
    const int scale = static_cast<int>(state.range(0));
    SDL_Window *window = gl_window();
    fill_image();
    const std::vector<uint16_t> reference = software_frame();
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(scale);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    gl_renderer_flush_cpu_uploads();
    begin_frames(GL_BACKEND);
    uint64_t diag[9];
    gl_renderer_batch_diag(diag);
    const uint64_t batches_before = diag[0];
    for (auto _ : state) {
        frame_script(GL_BACKEND);
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        glFinish();
    }
    gl_renderer_batch_diag(diag);
    if (check_gpu_frame(state, reference)) {
        report(state);
        state.counters["batches/frame"] = static_cast<double>(diag[0] - batches_before) /
                                          static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    }
    end_frames(GL_BACKEND);
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
}
BENCHMARK(BM_GlTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

double now_ms()
{
    return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// A scale step from 4x to 2x and back with dynamic resolution, next to one
// 4x frame of the script drawn in the same run ("round trip/frame" is the
// round trip's time in frames). Each step carries the whole of VRAM at 1x,
// so after the timed round trips the GPU's words must equal those before
// them; otherwise the benchmark stops with an error.
void BM_GlScaleStepRoundTrip(benchmark::State &state)
{
    SDL_Window *window = gl_window();
    fill_image();
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(4);
    gl_renderer_set_dynamic_resolution(1);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        gl_renderer_set_dynamic_resolution(0);
        return;
    }
    gl_renderer_flush_cpu_uploads();
    begin_frames(GL_BACKEND);
    constexpr int kFrames = 4;
    const double t0 = now_ms();
    for (int i = 0; i < kFrames; ++i) {
        frame_script(GL_BACKEND);
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        glFinish();
    }
    const double frame_ms = (now_ms() - t0) / kFrames;
    std::vector<uint16_t> before(GPU_VRAM_PIXELS), after(GPU_VRAM_PIXELS);
    const bool peeked = gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, before.data());
    int steps = 0;
    const double t1 = now_ms();
    for (auto _ : state) {
        steps += gl_renderer_step_internal_scale_now(2) + gl_renderer_step_internal_scale_now(4);
        glFinish();
    }
    const double round_ms = (now_ms() - t1) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    int64_t changed = -1;
    if (peeked && gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, after.data())) {
        changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != after[i];
    }
    if (steps != bench::expected(static_cast<int>(2 * state.iterations())))
        state.SkipWithError(("only " + std::to_string(steps) + " steps were taken").c_str());
    else if (changed != bench::expected(int64_t{0}))
        state.SkipWithError(("the steps changed " + std::to_string(changed) + " VRAM words").c_str());
    else {
        state.counters["frame ms"] = frame_ms;
        state.counters["round trip/frame"] = round_ms / frame_ms;
    }
    end_frames(GL_BACKEND);
    gl_renderer_set_dynamic_resolution(0);
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
}
BENCHMARK(BM_GlScaleStepRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts the renderer at 4x on the filled VRAM, with the high-resolution
// window forced or not; false when there is no GL 3.3 core context.
bool start_at_four(bool windowed)
{
    SDL_Window *window = gl_window();
    fill_image();
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(4);
    if (windowed)
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    psx_env_forget_all();
    const bool ready = window && gl_renderer_init_context(window) == 1;
    unsetenv("PSX_GL_HIRES_WINDOW");
    psx_env_forget_all();
    if (ready)
        gl_renderer_flush_cpu_uploads();
    return ready;
}

// The screen at 4x as presentation reads it back.
std::vector<uint32_t> screen_at_four()
{
    std::vector<uint32_t> px(kScreenW * kScreenH * 16);
    if (!gl_renderer_read_display_hires(0, 0, kScreenW, kScreenH, px.data(), static_cast<int>(px.size()), nullptr,
                                        nullptr))
        px.clear();
    return px;
}

// Milliseconds per frame of the script over n frames, GPU finished.
double frame_ms(int n)
{
    const double t0 = now_ms();
    for (int i = 0; i < n; ++i) {
        frame_script(GL_BACKEND);
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        glFinish();
    }
    return (now_ms() - t0) / n;
}

// Frames of the script at 4x through the high-resolution window (VRAM at
// 1x, the screen's columns in one tile, every batch replayed into it) next
// to full-VRAM 4x frames in the same run ("window/full" is the ratio of
// their times). Both must leave the same 4x picture of the screen;
// otherwise the benchmark stops with an error.
void BM_GlWindowFrame(benchmark::State &state)
{
    if (!start_at_four(false)) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    begin_frames(GL_BACKEND);
    constexpr int kFullFrames = 4;
    const double full_ms = frame_ms(kFullFrames);
    const std::vector<uint32_t> full = screen_at_four();
    end_frames(GL_BACKEND);
    gl_renderer_shutdown();

    if (!start_at_four(true) || !g_glr.hiw || !hiw_ensure(0, kScreenW)) {
        state.SkipWithError("the high-resolution window did not start");
        gl_renderer_shutdown();
        GL_BACKEND.set_scale(1);
        return;
    }
    begin_frames(GL_BACKEND);
    const double t0 = now_ms();
    for (auto _ : state) {
        frame_script(GL_BACKEND);
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        glFinish();
    }
    const double window_ms = (now_ms() - t0) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    const std::vector<uint32_t> windowed = screen_at_four();
    int64_t differing = full.empty() || windowed.size() != full.size() ? -1 : 0;
    for (size_t i = 0; differing >= 0 && i < full.size(); ++i)
        differing += full[i] != windowed[i];
    if (differing != bench::expected(int64_t{0})) {
        state.SkipWithError(("the window's picture differs from the full surface's in " + std::to_string(differing) +
                             " pixels")
                                .c_str());
    } else {
        report(state);
        state.counters["full ms"] = full_ms;
        state.counters["window/full"] = window_ms / full_ms;
    }
    end_frames(GL_BACKEND);
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
}
BENCHMARK(BM_GlWindowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwTexturedFrame(benchmark::State &state)
{
    fill_image();
    SW_BACKEND.init(image().data());
    SW_BACKEND.set_scale(static_cast<int>(state.range(0)));
    begin_frames(SW_BACKEND);
    for (auto _ : state)
        frame_script(SW_BACKEND);
    if (drawn_check_software(state, image().data(), kScreenW * kScreenH))
        report(state);
    end_frames(SW_BACKEND);
    SW_BACKEND.set_scale(1);
}
BENCHMARK(BM_SwTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

// The emulation thread's share of a frame with the render thread: the frame
// script recorded through the ring (the producer's time, timed per frame
// by hand; the frame boundary, where the producer waits for the render
// thread, is outside it), next to the same script drawn directly through
// GL_BACKEND in the same run with its batches drawn and the GPU finished
// ("producer/direct"). After the timed frames the GPU surface must hold
// exactly the words the direct frames left; otherwise the benchmark stops
// with an error.
void BM_GlRenderThreadProducer(benchmark::State &state)
{
    SDL_Window *window = gl_window();
    fill_image();
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(1);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    gl_renderer_flush_cpu_uploads();
    gr_install(&GL_BACKEND, GR_OPENGL);
    begin_frames(GL_BACKEND);
    const int frames = static_cast<int>(bench::sized(8, 1));
    const double t0 = now_ms();
    for (int i = 0; i < frames; ++i) {
        frame_script(GL_BACKEND);
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        glFinish();
    }
    const double direct_ms = (now_ms() - t0) / frames;
    std::vector<uint16_t> direct(GPU_VRAM_PIXELS), threaded(GPU_VRAM_PIXELS);
    const bool peeked = gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, direct.data()) == 1;
    if (gl_renderer_render_thread_start(2) != 1) {
        state.SkipWithError("the render thread did not start");
        gr_install(nullptr, GR_SOFTWARE);
        gl_renderer_shutdown();
        return;
    }
    gr_install(gl_backend_get(), GR_OPENGL);
    const GrBackend &recording = *gl_backend_get();
    double producer_ms = 0.0;
    for (auto _ : state) {
        const double t = now_ms();
        frame_script(recording);
        const double spent = now_ms() - t;
        producer_ms += spent;
        state.SetIterationTime(spent / 1000.0);
        gl_renderer_render_thread_frame_boundary();
    }
    int64_t differing = -1;
    if (peeked && gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, threaded.data()) == 1) {
        differing = 0;
        for (size_t i = 0; i < direct.size(); ++i)
            differing += direct[i] != threaded[i];
    }
    if (differing != bench::expected(int64_t{0}))
        state.SkipWithError(("the recorded frames left " + std::to_string(differing) +
                             " words unlike the direct frames'").c_str());
    else {
        const double per_frame = producer_ms / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        state.counters["direct ms"] = direct_ms;
        state.counters["producer/direct"] = per_frame / direct_ms;
    }
    gl_renderer_render_thread_stop();
    end_frames(GL_BACKEND);
    gr_install(nullptr, GR_SOFTWARE);
    gl_renderer_shutdown();
}
BENCHMARK(BM_GlRenderThreadProducer)->Unit(benchmark::kMillisecond)->UseManualTime();

namespace {

// Render-thread cost per measured frame since the counters were at before.
double frame_cost_ms(const uint64_t before[6])
{
    uint64_t now[6];
    gl_renderer_render_thread_costs(now);
    const uint64_t frames = now[0] - before[0];
    return frames ? static_cast<double>(now[1] - before[1]) / 1e6 / static_cast<double>(frames) : 0.0;
}

// n frames of the script, each presented, through the recording table.
void presented_frames(const GrBackend &b, int n)
{
    for (int i = 0; i < n; ++i) {
        frame_script(b);
        gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
}

// The hidden context with the script's VRAM and the render thread running
// two frames in flight, drawing through the recording backend; false, with
// the benchmark stopped, when either could not start.
bool start_render_thread_frames(benchmark::State &state)
{
    SDL_Window *window = gl_window();
    fill_image();
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(1);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return false;
    }
    gl_renderer_flush_cpu_uploads();
    gr_install(&GL_BACKEND, GR_OPENGL);
    begin_frames(GL_BACKEND);
    if (gl_renderer_render_thread_start(2) != 1) {
        state.SkipWithError("the render thread did not start");
        gr_install(nullptr, GR_SOFTWARE);
        gl_renderer_shutdown();
        return false;
    }
    gr_install(gl_backend_get(), GR_OPENGL);
    return true;
}

// Stops what start_render_thread_frames started, frame generation's state
// included.
void stop_render_thread_frames()
{
    gl_renderer_render_thread_stop();
    gl_fg_reset();
    end_frames(GL_BACKEND);
    gr_install(nullptr, GR_SOFTWARE);
    gl_renderer_shutdown();
}

} // namespace

// A real frame's cost on the render thread with frame generation recording
// it, against the same frames without, in the same run ("recording/plain",
// measured by the render thread's own frame costs). Afterwards the newest
// frame record must be a whole frame holding every triangle of the script;
// otherwise the benchmark stops with an error.
void BM_GlRenderThreadFrameRecording(benchmark::State &state)
{
    if (!start_render_thread_frames(state))
        return;
    const GrBackend &recording = *gl_backend_get();
    gl_renderer_render_thread_measure(1);
    const int frames = static_cast<int>(bench::sized(16, 3));
    double plain = 0.0, recorded = 0.0;
    uint32_t prims = 0;
    int valid = 0;
    for (auto _ : state) {
        uint64_t c0[6];
        presented_frames(recording, 1); // settles the measurement
        gl_renderer_render_thread_costs(c0);
        presented_frames(recording, frames);
        gl_renderer_render_thread_sync("bench");
        plain += frame_cost_ms(c0);
        gl_renderer_set_frame_generation(1);
        gl_renderer_render_thread_frame_boundary();
        presented_frames(recording, 1);
        gl_renderer_render_thread_costs(c0);
        presented_frames(recording, frames);
        gl_renderer_render_thread_sync("bench");
        recorded += frame_cost_ms(c0);
        valid = g_fgr.newer >= 0 ? g_fgr.l[g_fgr.newer].valid : 0;
        prims = g_fgr.newer >= 0 ? g_fgr.l[g_fgr.newer].prims.count : 0;
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_frame_boundary();
    }
    if (valid != 1 || prims != bench::expected(static_cast<uint32_t>(kTrianglesPerFrame)))
        state.SkipWithError(("the newest frame record is " + std::string(valid ? "whole" : "not whole") + " with " +
                             std::to_string(prims) + " primitives").c_str());
    else if (plain > 0.0)
        state.counters["recording/plain"] = recorded / plain;
    gl_renderer_render_thread_measure(0);
    stop_render_thread_frames();
}
BENCHMARK(BM_GlRenderThreadFrameRecording)->Unit(benchmark::kMillisecond)->Iterations(2);

// A generated frame made by replaying the recorded frame, against the real
// frame's own cost on the render thread, in the same run ("generated/real":
// the planner's measured generation cost per frame, the larger of its CPU
// and GPU time, over the render thread's cost of a real frame). Generation
// is forced at a 240 Hz display for a 30 Hz guest; each real frame is the
// script presented from the top buffer, after an empty present of the
// other buffer so that every script frame is a new one. At least one
// generated frame per real frame must have been presented and measured;
// otherwise the benchmark stops with an error.
void BM_GlGeneratedFrameReplay(benchmark::State &state)
{
    if (!start_render_thread_frames(state))
        return;
    const GrBackend &recording = *gl_backend_get();
    ::setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(240.0, 30.0);
    gl_renderer_render_thread_measure(1);
    gl_renderer_render_thread_frame_boundary();
    const auto one_frame = [&] {
        gl_renderer_present_vram(0, 256, kScreenW, kScreenH, 0, 0);
        frame_script(recording);
        gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        SDL_Delay(40); // the plan runs out and shows the real frame
    };
    one_frame();
    one_frame(); // the first whole pair
    uint64_t c0[6], m0 = 0, n0 = 0, g0 = 0;
    gl_renderer_render_thread_sync("bench");
    gl_renderer_render_thread_costs(c0);
    gl_renderer_frame_gen_costs(&g0, &m0, &n0);
    gl_renderer_render_thread_frame_boundary();
    int64_t frames = 0;
    for (auto _ : state) {
        one_frame();
        ++frames;
    }
    gl_renderer_render_thread_sync("bench");
    const double real_ms = frame_cost_ms(c0);
    uint64_t g1 = 0, m1 = 0, n1 = 0;
    gl_renderer_frame_gen_costs(&g1, &m1, &n1);
    const uint64_t measured = m1 - m0;
    if (!bench::succeeded(g1 - g0 >= static_cast<uint64_t>(frames) && measured > 0 && real_ms > 0.0))
        state.SkipWithError(("generated " + std::to_string(g1 - g0) + " frames for " + std::to_string(frames) +
                             " real ones, " + std::to_string(measured) + " measured")
                                .c_str());
    else {
        const double gen_ms = static_cast<double>(n1 - n0) / 1e6 / static_cast<double>(measured);
        state.counters["generated ms"] = gen_ms;
        state.counters["real ms"] = real_ms;
        state.counters["generated/real"] = gen_ms / real_ms;
    }
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_measure(0);
    gl_renderer_set_frame_generation(0);
    ::unsetenv("PSX_FRAME_GEN_FORCE");
    stop_render_thread_frames();
}
BENCHMARK(BM_GlGeneratedFrameReplay)->Unit(benchmark::kMillisecond)->Iterations(8);

namespace {

constexpr float kWallH = 200.0f, kWallZ = 400.0f; // projection distance, the wall's distance
constexpr int kPanStep = 2;                       // pixels the camera pans per frame

// One frame of a textured wall kWallZ ahead, its camera panned shift
// pixels to the right: the script's opaque layer with each triangle's
// geometry sources (a grid point's identity and camera-space position), so
// that the camera fit finds the pan.
void wall_frame(const GrBackend &b, int shift)
{
    b.set_semi_transparency(0, 0);
    b.set_color_modulation(128, 128, 128, 0);
    const int corners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i)
            for (const auto &tri : corners) {
                uint32_t ids[3], pos[3][3], h[3];
                int xs[3], ys[3], us[3], vs[3];
                for (int v = 0; v < 3; ++v) {
                    const int gi = i + tri[v][0], gj = j + tri[v][1];
                    xs[v] = gi * kCell - shift;
                    ys[v] = gj * kCell;
                    us[v] = ((i * 13) & 127) + tri[v][0] * kCell;
                    vs[v] = ((j * 7) & 127) + tri[v][1] * kCell;
                    ids[v] = static_cast<uint32_t>(1 + gj * (kCols + 1) + gi);
                    pos[v][0] = static_cast<uint32_t>(static_cast<int32_t>((xs[v] - kScreenW / 2) * kWallZ / kWallH));
                    pos[v][1] = static_cast<uint32_t>(static_cast<int32_t>((ys[v] - kScreenH / 2) * kWallZ / kWallH));
                    pos[v][2] = static_cast<uint32_t>(kWallZ);
                    h[v] = static_cast<uint32_t>(kWallH);
                }
                gl_renderer_fg_source(ids, pos, h, xs, ys);
                b.draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2],
                                         vs[2], kClutX, kClutY, kPage4);
            }
}

struct GenRun {
    double gen_ms = 0, real_ms = 0;
    double warp_ms = 0, image_ms = 0; // the last reprojection's warp and depth-and-class build
    uint64_t generated = 0, measured = 0, reprojected = 0, fallback = 0;
};

// frames real frames of the panning wall after two that start its frame
// records, with generation by the given method (-1 none): the planner's
// measured cost of a generated frame, the render thread's cost of a real
// one, and the counts.
GenRun wall_frames(const GrBackend &b, int method, int64_t frames, int *shift)
{
    gl_renderer_set_frame_generation(method >= 0);
    gl_renderer_render_thread_frame_boundary();
    if (method >= 0) {
        gl_renderer_set_frame_generation_method(method);
        gl_renderer_render_thread_frame_boundary();
    }
    const auto one_frame = [&] {
        gl_renderer_present_vram(0, 256, kScreenW, kScreenH, 0, 0);
        wall_frame(b, *shift += kPanStep);
        gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        SDL_Delay(40); // a plan runs out and shows the real frame
    };
    one_frame();
    one_frame();
    uint64_t c0[6], g0 = 0, m0 = 0, n0 = 0;
    gl_renderer_render_thread_sync("bench");
    gl_renderer_render_thread_costs(c0);
    gl_renderer_frame_gen_costs(&g0, &m0, &n0);
    GlRpStats rp0;
    rp_stats(&rp0);
    gl_renderer_render_thread_frame_boundary();
    for (int64_t f = 0; f < frames; ++f)
        one_frame();
    gl_renderer_render_thread_sync("bench");
    GenRun r;
    r.real_ms = frame_cost_ms(c0);
    uint64_t g1 = 0, m1 = 0, n1 = 0;
    gl_renderer_frame_gen_costs(&g1, &m1, &n1);
    GlRpStats rp1;
    rp_stats(&rp1);
    gl_renderer_render_thread_frame_boundary();
    r.generated = g1 - g0;
    r.measured = m1 - m0;
    r.gen_ms = r.measured ? static_cast<double>(n1 - n0) / 1e6 / static_cast<double>(r.measured) : 0.0;
    r.warp_ms = rp1.t_w_ms;
    r.image_ms = rp1.t_z_ms;
    r.reprojected = rp1.frames - rp0.frames;
    r.fallback = rp1.fallback - rp0.fallback;
    return r;
}

} // namespace

// A generated frame made by reprojection against the real frame's draw of
// the same 3D scene in the same run without generation ("reprojected/real",
// goal below 0.5), and against a generated frame made by replay of the
// same frames ("reprojected/replay", goal below 0.6). "warp ms" and
// "image ms" split the last reprojected frame into its warp and the build
// of its depth-and-class images, which is made once per pair of real
// frames and so falls on every generated frame when only one fits between
// two real ones. The scene is a textured wall seen by a camera that pans
// two pixels per frame, every triangle carrying its geometry sources;
// generation is forced at a 240 Hz display for a 30 Hz guest. Every
// generated frame of the reprojection run must have been reprojected, none
// may have fallen back to replay, and both runs must have measured
// generated frames; otherwise the benchmark stops with an error.
void BM_GlGeneratedFrameReprojection(benchmark::State &state)
{
    if (!start_render_thread_frames(state))
        return;
    const GrBackend &recording = *gl_backend_get();
    ::setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_frame_gen_configure(240.0, 30.0);
    gl_renderer_render_thread_measure(1);
    const int64_t frames = bench::sized(6, 2);
    int shift = 0;
    GenRun rp, replay, real;
    bench::RatioSamples to_real, to_replay;
    for (auto _ : state) {
        real = wall_frames(recording, -1, frames, &shift);
        rp = wall_frames(recording, 1, frames, &shift);
        replay = wall_frames(recording, 0, frames, &shift);
        if (rp.measured && replay.measured && real.real_ms > 0.0) {
            to_real.add(rp.gen_ms, real.real_ms);
            to_replay.add(rp.gen_ms, replay.gen_ms);
        }
        shift = 0;
    }
    const bool whole = rp.reprojected >= static_cast<uint64_t>(frames) && rp.reprojected == rp.generated &&
                       rp.fallback == 0 && rp.measured > 0 && replay.measured > 0 && real.real_ms > 0.0;
    if (!bench::succeeded(whole))
        state.SkipWithError(("reprojected " + std::to_string(rp.reprojected) + " of " + std::to_string(rp.generated) +
                             " generated frames, " + std::to_string(rp.fallback) + " fell back; measured " +
                             std::to_string(rp.measured) + " and " + std::to_string(replay.measured))
                                .c_str());
    else {
        state.counters["reprojected ms"] = rp.gen_ms;
        state.counters["replay ms"] = replay.gen_ms;
        state.counters["real ms"] = real.real_ms;
        state.counters["warp ms"] = rp.warp_ms;
        state.counters["image ms"] = rp.image_ms;
        to_real.report(state, "reprojected/real");
        to_replay.report(state, "reprojected/replay");
        state.SetLabel("goals: reprojected/real below 0.5, reprojected/replay below 0.6");
    }
    gl_renderer_render_thread_measure(0);
    gl_renderer_set_frame_generation(0);
    gl_renderer_render_thread_frame_boundary();
    ::unsetenv("PSX_FRAME_GEN_FORCE");
    stop_render_thread_frames();
}
BENCHMARK(BM_GlGeneratedFrameReprojection)->Unit(benchmark::kMillisecond)->Iterations(2);
