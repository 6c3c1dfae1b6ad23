// The bundled demo's first 600 frames, booted from its disc by the open
// BIOS, with a plugin whose function-entry hook waits at an address the
// demo never calls, against the same run with no plugin (goal: under 1.03
// times). The two take turns going first; each run must end on the same
// RAM and picture as the plain one, with the hook armed and never called.
#include "bench_runner.h"
#include "demo.h"

#include "openbios_boot.h"
#include "devices/cdrom/cdrom.h"
#include "devices/checksum/psx_checksum.h"
#include "host/startup/console_wiring.h"
#include "mods/func_override.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_activation.h"
#include "mods/plugin_registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using namespace test_support;
using namespace VelmorantV4;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrames = 600;
constexpr double kMostHookSlowdown = 1.03;
// Zeros past the demo's image and its bss: no code runs there.
constexpr uint32_t kIdleAddress = 0x801E0000u;
constexpr const char *kPlugin = "bench.idle";

uint64_t g_hook_calls = 0;

void idle_entry(CPUState *, uint32_t)
{
    ++g_hook_calls;
}

// What a run ends on: RAM and the picture.
struct RunEnd {
    uint32_t ram_crc = 0;
    uint64_t screen = 0;
};

void forget_plugins()
{
    mod_runtime_reset_for_tests();
    plugin_activation_reset_for_tests();
    mod_hooks_reset_for_tests();
    mod_clear_plugins_for_tests();
    func_override_reset_for_tests();
}

// A committed plan of the idle plugin in a mod runtime whose folder is
// mods, activated: its entry hook armed.
bool activate_idle_plugin(const std::filesystem::path &mods, uint32_t entry)
{
    std::string error;
    if (!mod_runtime_initialize(mods, "VLMT_000.01", entry, {}, &error) ||
        !mod_register_function_entry_plugin(kPlugin, kIdleAddress, idle_entry))
        return false;
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'b');
    ModResolution::Plugin p;
    p.id = kPlugin;
    p.package_id = "bench";
    p.feature_id = "idle";
    plan.plugins.push_back(p);
    if (!install_plan(plan, false, false, &error))
        return false;
    mod_runtime_activate_plugins();
    return active_function_entry_hooks().size() == 1;
}

// The demo from the reset vector to its 600th frame; the wall seconds, or
// a negative number when it did not get there.
double run_demo(const ExeFile &demo, RunEnd *end)
{
    CPUState cpu{};
    if (!boot_bring_up(cpu).empty())
        return -1;
    power_on_disc_devices();
    dirty_ram_register_text_image(demo.load, demo.payload.data(), static_cast<uint32_t>(demo.payload.size()));
    g_psx_func_override_hook = boot_stop_at_idle;
    psx_devices_install(boot_disc_devices());
    cdrom_init(VELMORANT_DEMO_CUE);
    boot_run().stop_when = [] { return demo_result(DEMO_R_FRAMES) >= kFrames; };
    boot_run().budget_left = 4000000000ull;
    cpu.pc = PSX_RESET_VECTOR;
    const auto start = Clock::now();
    psx_scheduler_run(&cpu);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_psx_func_override_hook = nullptr;
    psx_devices_install(nullptr);
    psx_bios_deactivate();
    end->ram_crc = crc32_compute(memory_get_ram_ptr(), 2u << 20);
    end->screen = demo_screen_hash();
    return boot_run().stopped ? seconds : -1;
}

// One run with the idle plugin active; the plugin is forgotten after it.
double run_with_plugin(const ExeFile &demo, RunEnd *end, bool *armed)
{
    const bench::ScratchFolder folder("plugin_hook_bench");
    forget_plugins();
    *armed = !folder.path().empty() && activate_idle_plugin(folder.path() / "mods", demo.entry | 0x80000000u);
    const double seconds = run_demo(demo, end);
    forget_plugins();
    return seconds;
}

void BM_DemoWithAnIdleHookingPlugin(benchmark::State &state)
{
    psx_console_wire();
    const ExeFile demo = read_exe_file(VELMORANT_DEMO_EXE);
    if (demo.payload.empty())
        return state.SkipWithError("no demo program");
    forget_plugins();
    bench::RatioSamples ratios;
    double plain_best = 1e30, hooked_best = 1e30;
    // Runs of a fifth of a second each: enough of them for a steady median,
    // after one untimed run that warms the caches and the disc image.
    const int64_t rounds = bench::sized(9);
    RunEnd warm;
    run_demo(demo, &warm);
    for (auto _ : state)
        for (int64_t turn = 0; turn < rounds; ++turn) {
            RunEnd plain_end, hooked_end;
            bool armed = false;
            double plain = 0, hooked = 0;
            if (turn % 2 == 0) {
                plain = run_demo(demo, &plain_end);
                hooked = run_with_plugin(demo, &hooked_end, &armed);
            } else {
                hooked = run_with_plugin(demo, &hooked_end, &armed);
                plain = run_demo(demo, &plain_end);
            }
            if (plain < 0 || hooked < 0)
                return state.SkipWithError("a run did not reach its 600th frame");
            if (!bench::succeeded(armed))
                return state.SkipWithError("the plugin's entry hook was not armed");
            if (hooked_end.ram_crc != bench::expected(plain_end.ram_crc) || hooked_end.screen != plain_end.screen ||
                !bench::succeeded(g_hook_calls == 0))
                return state.SkipWithError("the runs ended differently, or the idle hook was called");
            ratios.add(hooked, plain);
            plain_best = std::min(plain_best, plain);
            hooked_best = std::min(hooked_best, hooked);
        }
    ratios.report(state, "x_plain");
    state.counters["x_plain_best"] = hooked_best / plain_best;
    state.counters["goal_x_plain"] = kMostHookSlowdown;
    state.counters["frames"] = kFrames;
}
BENCHMARK(BM_DemoWithAnIdleHookingPlugin)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
