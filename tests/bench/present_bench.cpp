// The presenter's real cadence in a window: 600 vblanks through the vblank
// callback with the software presenter drawing a 320 x 240 display, paced
// by the wall clock at the NTSC rate, with and without 8 ms of simulated
// guest work per frame. Needs a display: run under xvfb-run. The vblank_hz
// counter is the rate reached (59.94 Hz expected), off_percent its
// distance from 59.94 Hz. Every vblank timed must have presented a frame.
#include "bench_runner.h"
#include "gpu/gpu_ports.h"
#include "present/present_hooks.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

constexpr double kNtscHz = 59.94;

int drain_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    return 1;
}

// A 320 x 240 15-bit display of a colour gradient.
void show_test_display()
{
    gpu_init();
    uint16_t *vram = gpu_get_vram_ptr();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            vram[y * 1024 + x] = static_cast<uint16_t>((x >> 3) | (y >> 3) << 5 | ((x + y) >> 4 & 31) << 10);
    gpu_write_gp1(0x08000001); // 320 wide, NTSC, 15-bit
    gpu_write_gp1(0x03000000); // display on
}

void spin_for(std::chrono::microseconds work)
{
    const auto until = std::chrono::steady_clock::now() + work;
    while (std::chrono::steady_clock::now() < until) {
    }
}

struct BenchWindow {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;

    bool open()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return false;
        window = SDL_CreateWindow("velmorant present bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                                  480, 0);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
        return renderer && sw_presenter_init(renderer, 4, 3);
    }

    ~BenchWindow()
    {
        present_attach_window(nullptr, nullptr);
        sw_presenter_shutdown();
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void BM_WindowedVblankRate(benchmark::State &state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::chrono::microseconds work(state.range(1));
    BenchWindow w;
    if (!w.open()) {
        state.SkipWithError("no window: run under xvfb-run");
        return;
    }
    present_configure(PresentSettings{});
    PresentHostHooks hooks = {};
    hooks.drain_events = drain_events;
    present_host_hooks_install(&hooks);
    present_attach_window(w.window, w.renderer);
    present_session_reset();
    show_test_display();
    sdl_vblank_present(); // starts the pacer
    sdl_vblank_present(); // the first paced frame: timing starts on the cadence
    double seconds = 0.0;
    const unsigned long long presented_before = sw_presenter_frames();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            spin_for(work);
            sdl_vblank_present();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    present_host_hooks_install(nullptr);
    const unsigned long long presented = sw_presenter_frames() - presented_before;
    const unsigned long long expected =
        bench::expected(static_cast<unsigned long long>(frames) * static_cast<unsigned long long>(state.iterations()));
    if (presented != expected)
        return state.SkipWithError(
            (std::to_string(presented) + " frames presented for " + std::to_string(expected) + " vblanks").c_str());
    const double hz = static_cast<double>(frames) * static_cast<double>(state.iterations()) / seconds;
    state.counters["vblank_hz"] = hz;
    state.counters["off_percent"] = std::fabs(hz - kNtscHz) / kNtscHz * 100.0;
}
BENCHMARK(BM_WindowedVblankRate)
    ->Args({bench::sized(600, 30), 0})
    ->Args({bench::sized(600, 30), 8000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
