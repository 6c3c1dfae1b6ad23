// Frames per second through the OpenGL render thread with the window swaps
// on the present thread, next to the same frames swapped on the render
// thread itself in the same run (vsync off): "presents/s" with the present
// thread, "presents/s direct" without, and "swap block ratio", the render
// thread's time in the swap with the present thread over its time without.
// The present thread needs a window under an X server (DISPLAY; EGL lets
// one thread only draw into a window).
//
// Every frame fills the screen with its own colour, draws textured quads
// below its top strip and is presented: after the frames the strip must
// hold the last frame's colour in the GPU surface, and every
// present the render thread made must have been queued and swapped by the
// present thread; otherwise the benchmark stops with an error.
#include "bench_gl_window.h"
#include "bench_runner.h"

#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_rth.h"
#include "render/gl_vram.h"
#include "render/pt_queue.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kScreenW = 320, kScreenH = 240;
constexpr int kStrip = 16, kCell = 8;        // the top strip keeps the fill
constexpr uint16_t kPage15 = (2 << 7) | 8;   // 15-bit texels from (512, 0), off the screen

std::vector<uint16_t> &vram()
{
    static std::vector<uint16_t> words(GPU_VRAM_PIXELS);
    return words;
}

// A hidden window through GLX, SDL's video started for it (and the driver
// setting put back); null without an X server, or when SDL's video already
// runs on another driver.
SDL_Window *x_window()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0])
        return nullptr;
    const char *was = std::getenv("SDL_VIDEODRIVER");
    const std::string before = was ? was : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (was)
        setenv("SDL_VIDEODRIVER", before.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    if (!started)
        return nullptr;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    bench::gl_context_attributes();
    SDL_Window *w = SDL_CreateWindow("velmorant bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return w;
}

void close_window(SDL_Window *w)
{
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint16_t colour_of(int64_t frame)
{
    return static_cast<uint16_t>(1 + frame % 0x7FFE);
}

// A frame: the screen filled with the frame's colour, then textured 8 x 8
// quads below the top strip (2,100 triangles of 15-bit texels from the
// random VRAM under the screen), presented.
void frame(int64_t n)
{
    const GrBackend &b = *gl_backend_get();
    b.fill_rect(0, 0, kScreenW, kScreenH, colour_of(n));
    b.set_color_modulation(128, 128, 128, 1);
    for (int y = kStrip; y + kCell <= kScreenH; y += kCell)
        for (int x = 0; x + kCell <= kScreenW; x += kCell) {
            const int u = (x * 3 + static_cast<int>(n)) & 127, v = (y * 5) & 127;
            b.draw_textured_triangle(x, y, u, v, x + kCell, y, u + kCell, v, x, y + kCell, u, v + kCell, 0, 0,
                                     kPage15);
            b.draw_textured_triangle(x + kCell, y, u + kCell, v, x, y + kCell, u, v + kCell, x + kCell, y + kCell,
                                     u + kCell, v + kCell, 0, 0, kPage15);
        }
    gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 0);
    gl_renderer_render_thread_frame_boundary();
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Frames with the present thread asked for or not: their rate, the render
// thread's swap time per frame (ns) and whether the picture and the present
// count came out right.
struct Run {
    double per_second = 0.0, swap_ns_per_frame = 0.0;
    double wait_ns_per_frame = 0.0, present_ns_avg = 0.0; // the queue's
    bool started = false;
    std::string wrong;
};

Run run_frames(bool present_thread, int64_t frames, benchmark::State *state)
{
    Run r;
    gl_renderer_set_present_thread(present_thread ? 1 : 0, 3);
    if (gl_renderer_render_thread_start(2) != 1)
        return r;
    gr_install(gl_backend_get(), GR_OPENGL);
    r.started = !present_thread || gl_renderer_present_thread_active();
    const auto t0 = std::chrono::steady_clock::now();
    int64_t n = 0;
    if (state) {
        for (auto _ : *state)
            frame(n++);
    } else {
        for (; n < frames; ++n)
            frame(n);
    }
    gl_renderer_render_thread_sync("bench");
    if (present_thread)
        pt_drain();
    const double took = seconds_since(t0);
    r.per_second = static_cast<double>(n) / std::max(took, 1e-9);
    r.swap_ns_per_frame = static_cast<double>(g_rth.swap_ns) / static_cast<double>(std::max<int64_t>(n, 1));
    std::vector<uint16_t> words(kScreenW * kStrip);
    if (n > 0 && (!gl_renderer_fbo_peek(0, 0, kScreenW, kStrip, words.data()) ||
                  std::count(words.begin(), words.end(), colour_of(n - 1)) !=
                      bench::expected(static_cast<long>(words.size()))))
        r.wrong = "the surface does not hold the last frame's colour";
    if (present_thread && r.wrong.empty()) {
        pt_stats s{};
        pt_get_stats(&s);
        const uint64_t shown = g_rth.presents - g_rth.presents_stale;
        if (s.presents != bench::expected(shown) || s.submits != shown)
            r.wrong = std::to_string(s.presents) + " of " + std::to_string(shown) + " presents were swapped";
        r.wait_ns_per_frame = static_cast<double>(s.wait_ns) / static_cast<double>(std::max<int64_t>(n, 1));
        r.present_ns_avg = s.presents ? static_cast<double>(s.present_ns_total) / static_cast<double>(s.presents) : 0.0;
    }
    gl_renderer_render_thread_stop();
    gr_install(&GL_BACKEND, GR_OPENGL);
    gl_renderer_set_present_thread(0, 3);
    return r;
}

void BM_WindowedPresentThreadSwaps(benchmark::State &state)
{
    SDL_Window *window = x_window();
    for (size_t i = 0; i < vram().size(); ++i)
        vram()[i] = static_cast<uint16_t>(i * 2654435761u >> 7) | 1; // no transparent texel
    GL_BACKEND.init(vram().data());
    GL_BACKEND.set_scale(1);
    if (!window || gl_renderer_init_context(window) != 1) {
        state.SkipWithError("no OpenGL window under an X server: run under xvfb-run");
        if (window)
            close_window(window);
        return;
    }
    gl_renderer_set_swap_interval(0);
    gr_install(&GL_BACKEND, GR_OPENGL);
    const Run direct = run_frames(false, bench::sized(240, 20), nullptr);
    const Run threaded = run_frames(true, 0, &state);
    if (!direct.started || !threaded.started)
        state.SkipWithError("the render thread or the present thread did not start");
    else if (!direct.wrong.empty() || !threaded.wrong.empty())
        state.SkipWithError((direct.wrong.empty() ? threaded.wrong : direct.wrong).c_str());
    else {
        state.counters["presents/s"] = threaded.per_second;
        state.counters["presents/s direct"] = direct.per_second;
        state.counters["swap block ratio"] =
            direct.swap_ns_per_frame > 0.0 ? threaded.swap_ns_per_frame / direct.swap_ns_per_frame : 0.0;
        state.counters["swap us direct"] = direct.swap_ns_per_frame / 1e3;
        state.counters["slot wait us"] = threaded.wait_ns_per_frame / 1e3;
        state.counters["present us"] = threaded.present_ns_avg / 1e3;
    }
    gr_install(nullptr, GR_SOFTWARE);
    gl_renderer_shutdown();
    close_window(window);
}
BENCHMARK(BM_WindowedPresentThreadSwaps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
