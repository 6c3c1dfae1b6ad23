/*
 * Runs one guest call on a rebuilt machine and gathers its end state: run_call has fresh_machine
 * tear down and set up everything, picks interpreted or translated execution, logs I/O writes
 * through a host hook, then captures the CPU and, for the console, video and sound memory.
 */
#include "call_fixture.h"

#include "batch.h"

#include "scoped_env.h"

#include "core/exec/host_hooks.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "core/time/timers.h"
#include "devices/dma/dma.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "overlay/dirty_ram.h"
#include "overlay/lockstep.h"
#include "overlay/overlay_internal.h"

#include <cstring>

namespace difftest {

namespace {

// Where the hook, which takes no context argument, puts its records; null outside a run, when
// writes are dropped.
std::vector<IoWrite> *s_io_log = nullptr;

void log_io_write(uint32_t phys, uint32_t value, uint32_t size)
{
    if (s_io_log)
        s_io_log->push_back({phys, value, size, psx_get_cycle_count()});
}

} // namespace

void CallFixture::TearDown()
{
    // Both pointers aim into cpu.cop0, so they are cleared before the base class takes the machine
    // down.
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    GuestProgramTest::TearDown();
}

void CallFixture::fresh_machine(const test_support::ExeImage &exe, Devices devices)
{
    CallFixture::TearDown(); // this fixture's alone: a deriving one's may unload the code

    GuestProgramTest::SetUp();
    // SR and CAUSE wired to the CPU, as start-up wires them.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    timers_init();
    interrupts_init();
    g_overlay = overlay_power_on_state();
    ls_reset();
    exe_ = exe;
    std::memcpy(memory_get_ram_ptr() + exe_.phys(), exe_.payload.data(), exe_.payload.size());
    if (devices == Devices::Timers) {
        install_timers_and_budget_devices();
        return;
    }
    start_gpu_and_dma();
    spu_init();
    install_console_and_budget_devices();
}

MachineState CallFixture::run_call(const test_support::ExeImage &exe, uint32_t a0, uint32_t a1, bool interpreted,
                                   Devices devices)
{
    fresh_machine(exe, devices);
    // Null leaves the variable unset for the translated run; the setting lasts until this function
    // returns.
    test_support::ScopedEnv force("PSX_FORCE_INTERP", interpreted ? "1" : nullptr);
    if (!interpreted)
        keep_translated_text();
    MachineState state;
    const PsxHostHooks saved = g_psx_host;
    g_psx_host.debug_trace_mmio_write = log_io_write;
    s_io_log = &state.io;
    // Both counters keep running across calls, so the differences below give this call's share:
    // 100 before and 130 after count as 30.
    const uint64_t insns = g_dirty_ram_insns_run, compiled = compiled_runs();
    state.finished = run(a0, a1);
    s_io_log = nullptr;
    g_psx_host = saved;
    state.interpreted_insns = g_dirty_ram_insns_run - insns;
    state.compiled_runs = compiled_runs() - compiled;
    capture(cpu, &state);
    if (devices == Devices::Console) {
        // Copied while the devices are still up, ahead of stop_gpu_and_dma; a Timers run leaves
        // both vectors empty.
        state.vram.assign(gpu_get_vram(), gpu_get_vram() + gpu_get_vram_bytes());
        state.spu_ram.assign(spu_get_ram(), spu_get_ram() + spu_get_ram_bytes());
        stop_gpu_and_dma();
    }
    return state;
}

} // namespace difftest
