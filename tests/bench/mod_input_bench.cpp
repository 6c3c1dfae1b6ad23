// Port 1's pad resolved through a plugin's controller source and pad
// transform against the resolver with neither installed, over the same host
// table (the presenter always fills every slot), in the same run: under 2x.
// The checks: every hooked frame carries the source's button and the
// transform's remapped type, every plain one the local pad.
#include "bench_runner.h"

#include "mods/pad_ext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMostSlowdown = 2.0;
constexpr uint16_t kSourceButtons = 0xFFFE; // the first button held

int source(PSXModControllerState *state)
{
    state->buttons = kSourceButtons;
    state->lx = 200;
    return 1;
}

int transform(const PSXModPadFrame *frame, PSXModPadOutput *work, const PSXModPadOutput *, PSXModPadOutput *)
{
    work->buttons = frame->buttons;
    work->type = 1;
    return 1;
}

// The host's table as the presenter fills it, with a local digital pad.
PsxPadExtHost host_table()
{
    PsxPadExtHost h{};
    h.capture_local = [](void *, int, PsxNetPad *pad, int) {
        pad->buttons = 0xFFFF;
        pad->type = 0;
        pad->local = 1;
        return 1;
    };
    h.mouse_reset = [](void *, int) {};
    h.mouse_fold = [](void *, int, int, int, uint16_t, uint8_t *, uint8_t *) {};
    h.source_sample = [](void *, int port, PSXModControllerState *state, int *released) {
        return mod_controller_source_sample(port, state, released);
    };
    h.source_resolve = [](void *, int, const PSXModControllerState *state, int, PsxNetPad *pad) {
        pad->type = state->analog ? 1 : 0;
    };
    h.pad_transform = [](void *, int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                         PSXModPadOutput *out) { return mod_pad_transform_run(port, frame, previous, out); };
    return h;
}

// One vblank's worth per call: the frame cache cleared, then the port resolved.
double pass(const PsxPadExtHost &host, uint32_t frames, uint16_t buttons, uint8_t type, uint64_t &checked)
{
    const auto t = Clock::now();
    for (uint32_t i = 0; i < frames; ++i) {
        mod_controller_source_begin_frame();
        PsxNetPad pad;
        pad_ext_resolve(&host, 0, &pad);
        checked += pad.buttons == buttons && pad.type == type;
        benchmark::DoNotOptimize(pad);
    }
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool install_hooks()
{
    static const PSXModPadTransform record{sizeof(PSXModPadTransform), 0b11, 1, 0, transform};
    return psx_mod_set_controller_source(0, source) && psx_mod_set_pad_transform(0, &record);
}

void BM_PadResolveWithSourceAndTransform(benchmark::State &state)
{
    const PsxPadExtHost host = host_table();
    const uint32_t frames = uint32_t(bench::sized(1000000, 100));
    double plain_best = 1e30, hooked_best = 1e30;
    uint64_t passes = 0, checked = 0;
    for (auto _ : state) {
        pad_ext_reset_for_tests();
        plain_best = std::min(plain_best, pass(host, frames, 0xFFFF, 0, checked));
        if (!install_hooks()) {
            state.SkipWithError("the hooks were refused");
            return;
        }
        hooked_best = std::min(hooked_best, pass(host, frames, kSourceButtons, 1, checked));
        ++passes;
    }
    pad_ext_reset_for_tests();
    if (checked != bench::expected(2 * passes * frames)) {
        state.SkipWithError("a frame lost the source's button or the transform's type");
        return;
    }
    const double ratio = hooked_best / plain_best;
    state.counters["hooked/plain"] = ratio;
    state.SetLabel(ratio < kMostSlowdown ? "best passes: under 2x" : "best passes: 2x OR MORE");
}
BENCHMARK(BM_PadResolveWithSourceAndTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
