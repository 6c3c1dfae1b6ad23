// What the OpenGL renderer's post effects and PGXP depth cost, each against
// the same work without them in the same iteration (SDL's offscreen driver,
// hidden windows; the cases skip without a GL 3.3 core context):
//
// - Bloom at 1080p: presents of a 320 x 240 display into a 1920 x 1080
//   window with the bloom chain against the same presents without post
//   effects (x_plain: under 2 expected on llvmpipe). Every bloomed present
//   must count a bloom run, and a pixel of the marked half must come out
//   brighter than without bloom while one of the unmarked half stays as it
//   was.
// - Depth: a 3D frame of 4,800 precise triangles in two layers, the nearer
//   drawn first and each layer ending its batch, with PGXP depth on against
//   off (x_off: under 1.3 expected). With depth on every screen pixel must
//   show the nearer layer, with it off the later one.
#include "bench_gl_window.h"
#include "bench_runner.h"

#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "render/gl_api.h"
#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "render/gl_coherence.h"
#include "render/gl_internal.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_post_effects.h"
#include "render/gl_postfx.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 320, kScreenH = 240;

SDL_Window *window_1080p()
{
    static SDL_Window *window = bench::hidden_gl_window("velmorant postfx bench", 1920, 1080);
    return window;
}

std::vector<uint16_t> &vram()
{
    static std::vector<uint16_t> words(GPU_VRAM_PIXELS);
    return words;
}

bool open_renderer(benchmark::State &state, int scale)
{
    SDL_Window *window = window_1080p();
    GL_BACKEND.init(vram().data());
    GL_BACKEND.set_scale(scale);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return false;
    }
    gl_post_effects_reset();
    pgxp_depth_reset();
    gl_renderer_flush_cpu_uploads();
    // The drawing state as the GPU resets it, whatever a benchmark before
    // this one left: opaque, no mask bits.
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.set_mask_bits(0, 0);
    return true;
}

void close_renderer()
{
    gl_renderer_set_bloom(0.0f);
    gl_renderer_set_pgxp_depth(0);
    postfx_release_all();
    gl_post_effects_reset();
    pgxp_depth_reset();
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
}

// Grey display (VRAM as the renderer starts from it).
void grey_display()
{
    std::fill(vram().begin(), vram().end(), 0);
    for (int y = 0; y < kScreenH; ++y)
        std::fill_n(vram().begin() + y * GPU_VRAM_WIDTH, kScreenW, 0x4210);
}

// The left half of the display marked as bloom source (stencil bit 1).
void mark_left_half()
{
    const int s = g_glr.hr_scale;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kScreenW / 2 * s, 512 * s);
    glStencilMask(0xFF);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// n presents of the display, finished; the seconds they took.
double presents(int n)
{
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        gl_renderer_present_again();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window's red channel at picture fractions (fx, 0.5) after a present.
int window_red(double fx)
{
    int w = 0, h = 0;
    gl_window_pixels(&w, &h);
    const GlRect pic = gl_picture_rect(w, h, 4, 3);
    uint8_t px[4] = {};
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(pic.x + static_cast<int>(fx * pic.w), pic.y + pic.h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0];
}

uint64_t bloom_runs()
{
    GlBloomDiag d{};
    gl_renderer_bloom_debug(-1.0f, -1.0f, 0, &d);
    return d.passes;
}

void BM_GlBloomPresent1080p(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    grey_display();
    if (!open_renderer(state, 1))
        return;
    mark_left_half();
    gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 1);
    // One bloomed present before timing builds the chain's programs and
    // targets, as the plain present's were built when the context started.
    gl_renderer_set_bloom(1.0f);
    presents(1);
    bench::RatioSamples x_plain;
    std::string fault;
    for (auto _ : state) {
        gl_renderer_set_bloom(0.0f);
        const double plain = presents(n);
        const int plain_marked = window_red(0.25), plain_unmarked = window_red(0.75);
        gl_renderer_set_bloom(1.0f);
        const uint64_t runs = bloom_runs();
        const double bloomed = presents(n);
        if (bloom_runs() - runs != bench::expected(static_cast<uint64_t>(n)))
            fault = "a bloomed present ran no bloom chain";
        else if (window_red(0.25) <= plain_marked || window_red(0.75) != plain_unmarked)
            fault = "bloom did not brighten only the marked half";
        if (!fault.empty())
            break;
        x_plain.add(bloomed, plain);
        state.SetIterationTime(bloomed);
    }
    close_renderer();
    if (!fault.empty())
        return state.SkipWithError(fault.c_str());
    x_plain.report(state, "x_plain");
}
BENCHMARK(BM_GlBloomPresent1080p)
    ->Arg(bench::sized(60, 2))
    ->Iterations(bench::sized(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// ---- PGXP depth on a 3D frame ----

constexpr int kCell = 8, kCols = kScreenW / kCell, kRows = kScreenH / kCell;
constexpr uint16_t kNear = 0x03E0, kFar = 0x001F;

void precise_triangle(int x0, int y0, int x1, int y1, int x2, int y2, float sz, uint16_t colour)
{
    glb_set_precise_triangle(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
    glb_set_depth_triangle(1, sz, sz, sz);
    GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}

// Two layers of quads over the screen: the nearer first, the farther over it.
void depth_frame()
{
    pgxp_request_clear(PGXP_CLEAR_PRESENT);
    const struct {
        float sz;
        uint16_t colour;
    } layers[2] = {{5000.0f, kNear}, {8000.0f, kFar}};
    for (const auto &l : layers) {
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kCols; ++i) {
                const int x = i * kCell, y = j * kCell;
                precise_triangle(x, y, x + kCell, y, x, y + kCell, l.sz, l.colour);
                precise_triangle(x + kCell, y, x, y + kCell, x + kCell, y + kCell, l.sz, l.colour);
            }
        // A batch's colour pass tests against the batches before it.
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
    }
    glFinish();
}

double timed_frames(int n, int depth)
{
    gl_renderer_set_pgxp_depth(depth);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        depth_frame();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Screen words other than the colour the frame must leave.
int64_t words_not(uint16_t colour)
{
    std::vector<uint16_t> words(static_cast<size_t>(kScreenW) * kScreenH);
    if (!gl_renderer_fbo_peek(0, 0, kScreenW, kScreenH, words.data()))
        return -1;
    int64_t off = 0;
    for (uint16_t w : words)
        off += (w & 0x7FFF) != colour;
    return off;
}

void BM_GlPgxpDepthFrame(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    if (!open_renderer(state, 2))
        return;
    GL_BACKEND.set_draw_area(0, 0, kScreenW - 1, kScreenH - 1);
    bench::RatioSamples x_off;
    std::string fault;
    for (auto _ : state) {
        const double off = timed_frames(n, 0);
        if (words_not(kFar) != bench::expected(int64_t{0}))
            fault = "without depth the later layer does not cover the screen";
        const double on = timed_frames(n, 1);
        if (fault.empty() && words_not(kNear) != bench::expected(int64_t{0}))
            fault = "with depth the nearer layer does not show everywhere";
        if (!fault.empty())
            break;
        x_off.add(on, off);
        state.SetIterationTime(on);
    }
    uint64_t tris = 0;
    gl_renderer_pgxp_render_stats(&tris, nullptr, nullptr);
    GL_BACKEND.set_draw_area(0, 0, GPU_VRAM_WIDTH - 1, GPU_VRAM_HEIGHT - 1);
    close_renderer();
    if (!fault.empty())
        return state.SkipWithError(fault.c_str());
    x_off.report(state, "x_off");
    state.counters["depth_tris/frame"] =
        static_cast<double>(tris) / static_cast<double>(n) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_GlPgxpDepthFrame)
    ->Arg(bench::sized(20, 1))
    ->Iterations(bench::sized(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
