// The cost of a render-pass transaction through the OpenGL renderer at
// internal scale 2: each iteration draws a frame of textured and untextured
// rectangles over a 320 x 240 screen as it is, then draws a different frame
// of the same work inside a transaction over the screen (begin, the frame,
// restore), and reports the transaction's time over the plain frame's
// (ratio_median, ratio_min), with the backup taken afresh (Arg 0) or reused
// (Arg 1). Aimed at under 1.5 and 1.2.
//
// The plain frame leaves the same picture each time, so after the timed
// iterations the surface must hold exactly the plain frame's words: every
// transaction was undone; otherwise the benchmark stops with an error. On a
// machine without a GL 3.3 core context the cases skip.
#include "bench_gl_window.h"
#include "bench_runner.h"

#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "render/gl_backend.h"
#include "render/gl_coherence.h"
#include "render/gl_internal.h"
#include "render/gl_render_pass.h"
#include "render/gl_renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScreenW = 320, kScreenH = 240, kCell = 16;
constexpr uint16_t kPage15 = (2 << 7) | 12;

std::vector<uint16_t> &image()
{
    static std::vector<uint16_t> pixels(GPU_VRAM_PIXELS);
    return pixels;
}

SDL_Window *pass_window()
{
    static SDL_Window *window = bench::hidden_gl_window("velmorant bench", 64, 64);
    return window;
}

// A screen of opaque textured cells with a flat rectangle over each;
// shift moves the texels and colours so two shifts draw different frames.
void frame(const GrBackend &b, int shift)
{
    for (int y = 0; y < kScreenH; y += kCell)
        for (int x = 0; x < kScreenW; x += kCell) {
            b.draw_textured_rect(x, y, kCell, kCell, (x + shift) & 255, (y + shift) & 255, 0, 0, kPage15);
            b.draw_flat_rect(x + 4, y + 4, 8, 8, static_cast<uint16_t>((x * 3 + y + shift) & 0x7FFF));
        }
    gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
    glFinish();
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint16_t> surface_words()
{
    std::vector<uint16_t> words(GPU_VRAM_PIXELS);
    gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, words.data());
    return words;
}

void BM_GlRenderPassTransaction(benchmark::State &state)
{
    const int reuse = static_cast<int>(state.range(0));
    SDL_Window *window = pass_window();
    std::mt19937 rng(5);
    for (uint16_t &p : image())
        p = static_cast<uint16_t>(rng() | 1);
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(2);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    gl_renderer_flush_cpu_uploads();
    // The drawing state as the GPU resets it, whatever a benchmark before
    // this one left: opaque, no mask bits.
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.set_mask_bits(0, 0);
    GL_BACKEND.set_draw_area(0, 0, kScreenW - 1, kScreenH - 1);
    frame(GL_BACKEND, 0);
    const std::vector<uint16_t> expected = surface_words();
    // One transaction before the timed ones, so that a reused backup is
    // there from the first timed iteration.
    bool opened = gl_renderer_stereo_begin(0, 0, kScreenW, kScreenH, 0) == 1;
    gl_renderer_stereo_end(0, 0);
    bench::RatioSamples ratios;
    const uint64_t reused_before = gl_renderer_pass_backups_reused();
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        frame(GL_BACKEND, 0);
        const double plain = seconds_since(t0);
        t0 = Clock::now();
        opened &= gl_renderer_stereo_begin(0, 0, kScreenW, kScreenH, reuse) == 1;
        frame(GL_BACKEND, 7);
        gl_renderer_stereo_end(0, 0);
        glFinish();
        ratios.add(seconds_since(t0), plain);
    }
    const bool restored = surface_words() == expected;
    GL_BACKEND.set_draw_area(0, 0, GPU_VRAM_WIDTH - 1, GPU_VRAM_HEIGHT - 1);
    const uint64_t reused = gl_renderer_pass_backups_reused() - reused_before;
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
    if (!opened)
        state.SkipWithError("a transaction was refused");
    else if (restored != bench::expected(true))
        state.SkipWithError("the surface after the transactions differs from the plain frame's");
    else if ((reused > 0) != (reuse != 0))
        state.SkipWithError("the backup was not reused as asked");
    else
        ratios.report(state, "ratio");
}
BENCHMARK(BM_GlRenderPassTransaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
