// What a blended present of temporal frame blending costs against a plain
// present of the same frame in the same iteration: a 320 x 240 display
// presented into a 640 x 480 window (SDL's offscreen driver, a hidden
// window, swap interval 0; the case skips without a GL 3.3 core context).
// A blended present is the capture of the frame and one present of the
// pair, without the schedule's waits; x_plain under 1.5 expected. Every
// blended present must count a blended swap, and the blended picture of a
// frame with itself must equal the plain picture at the window's centre.
#include "bench_gl_window.h"
#include "bench_runner.h"

#include "gpu/gpu_state.h"
#include "render/gl_api.h"
#include "render/gl_backend.h"
#include "render/gl_internal.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 320, kScreenH = 240;

SDL_Window *bench_window()
{
    static SDL_Window *window = bench::hidden_gl_window("velmorant blend bench", 640, 480);
    return window;
}

std::vector<uint16_t> &vram()
{
    static std::vector<uint16_t> words(GPU_VRAM_PIXELS);
    return words;
}

// A gradient display, so that a misplaced picture shows at the centre.
void gradient_display()
{
    std::fill(vram().begin(), vram().end(), 0);
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            vram()[static_cast<size_t>(y) * GPU_VRAM_WIDTH + x] =
                static_cast<uint16_t>((x >> 3) | (y >> 3) << 5 | ((x + y) >> 4 & 31) << 10);
}

// The window's centre as the last present drew it, read before its swap.
uint32_t s_centre = 0;

void read_centre(int w, int h)
{
    uint8_t px[4] = {};
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    s_centre = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
}

bool open_renderer(benchmark::State &state)
{
    SDL_Window *window = bench_window();
    GL_BACKEND.init(vram().data());
    GL_BACKEND.set_scale(1);
    gl_renderer_set_swap_interval(0);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return false;
    }
    gl_interp_reset();
    GlPresentHooks hooks{};
    hooks.hud_draw = read_centre;
    gl_present_hooks_install(&hooks);
    gl_renderer_flush_cpu_uploads();
    gl_renderer_set_display_aspect(4, 3);
    return true;
}

void close_renderer()
{
    gl_present_hooks_install(nullptr);
    gl_interp_reset();
    gl_renderer_shutdown();
    gl_renderer_set_swap_interval(1);
}

uint32_t centre_rgb()
{
    return s_centre;
}

uint64_t blended_swaps()
{
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps);
    return swaps;
}

// n plain presents of the display, finished; the seconds they took.
double plain_presents(int n)
{
    gl_renderer_set_interpolation_suspended(1);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        gl_renderer_present_again();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// n captures of the display each presented once as a pair, finished.
double blended_presents(int n)
{
    gl_renderer_set_interpolation_suspended(0);
    const GLuint src = g_glr.hr_fbo;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        interp_capture(src, 0, 0, kScreenW, kScreenH, 0, 0, GL_PATH_VRAM, 0, 0, 1);
        interp_present_pair(g_glr.interp_tex[0], g_glr.interp_tex[1], 0.5f, 0);
    }
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_GlBlendedPresent(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    gradient_display();
    if (!open_renderer(state))
        return;
    std::fflush(stdout);
    gl_renderer_set_interpolation(1, 60.0, 120.0, 60.0, 0);
    gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 0);
    bench::RatioSamples x_plain;
    std::string fault;
    for (auto _ : state) {
        const double plain = plain_presents(n);
        const uint32_t plain_rgb = centre_rgb();
        const uint64_t swaps = blended_swaps();
        const double blended = blended_presents(n);
        if (blended_swaps() - swaps != bench::expected(static_cast<uint64_t>(n)))
            fault = "a blended present did not swap";
        else if (centre_rgb() != plain_rgb)
            fault = "the blend of a frame with itself differs from its plain present";
        if (!fault.empty())
            break;
        x_plain.add(blended, plain);
        state.SetIterationTime(blended);
    }
    close_renderer();
    if (!fault.empty())
        return state.SkipWithError(fault.c_str());
    state.counters["presents/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
    x_plain.report(state, "x_plain");
}
BENCHMARK(BM_GlBlendedPresent)
    ->Arg(bench::sized(120, 2))
    ->Iterations(bench::sized(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
