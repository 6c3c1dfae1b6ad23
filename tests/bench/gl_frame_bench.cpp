// Frames per second of a frame-sized script of textured triangles (4,800
// per frame: an opaque 4-bit layer and an additive 15-bit layer over a
// 320 x 240 screen) through the OpenGL renderer at internal scales 1 and 4,
// next to the software rasterizer at the same scales. The GL frame ends
// with the batches drawn and the GPU finished. On a machine without a GL
// 3.3 core context (SDL's offscreen driver) the GL cases skip.
#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/sw/sw_raster.h"
#include "render/gl_backend.h"
#include "render/gl_coherence.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kCols = 40, kRows = 30, kCell = 8; // 320 x 240
constexpr uint16_t kPage4 = 10, kPage15 = (2 << 7) | 12;
constexpr uint16_t kClutX = 0, kClutY = 480;
constexpr int kTrianglesPerFrame = kCols * kRows * 2 * 2;

std::vector<uint16_t> &image()
{
    static std::vector<uint16_t> pixels(GPU_VRAM_PIXELS);
    return pixels;
}

void fill_image()
{
    std::mt19937 rng(11);
    for (uint16_t &p : image())
        p = static_cast<uint16_t>(rng() | 1);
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
    static SDL_Window *window = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return static_cast<SDL_Window *>(nullptr);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        return SDL_CreateWindow("velmorant bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }();
    return window;
}

void report(benchmark::State &state)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTrianglesPerFrame,
                                                       benchmark::Counter::kIsRate);
}

void BM_GlTexturedFrame(benchmark::State &state)
{
    const int scale = static_cast<int>(state.range(0));
    SDL_Window *window = gl_window();
    fill_image();
    GL_BACKEND.init(image().data());
    GL_BACKEND.set_scale(scale);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    gl_renderer_flush_cpu_uploads();
    uint64_t diag[9];
    gl_renderer_batch_diag(diag);
    const uint64_t batches_before = diag[0];
    for (auto _ : state) {
        frame_script(GL_BACKEND);
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        glFinish();
    }
    report(state);
    gl_renderer_batch_diag(diag);
    state.counters["batches/frame"] =
        static_cast<double>(diag[0] - batches_before) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(1);
}
BENCHMARK(BM_GlTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwTexturedFrame(benchmark::State &state)
{
    fill_image();
    SW_BACKEND.init(image().data());
    SW_BACKEND.set_scale(static_cast<int>(state.range(0)));
    for (auto _ : state)
        frame_script(SW_BACKEND);
    report(state);
    SW_BACKEND.set_scale(1);
}
BENCHMARK(BM_SwTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
