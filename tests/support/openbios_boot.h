// The translated open BIOS booted from the reset vector under the scheduler
// loop: the machine brought up and down
// around a boot, and the ways a run ends. The BIOS reaching rom_idle ends a
// run (the first dispatch of its idle loop); a device whose only event is
// the end of a cycle budget ends a run that never gets there, and can also
// end it early on a test's own condition.
#pragma once

#include "guest_files.h"
#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/fibers.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "core/time/timers.h"
#include "mods/mod_hooks.h"
#include "overlay/dirty_ram.h"
#include "savestate/fntrace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
}

namespace test_support {

// What the guest printed on the TTY so far.
std::string tty_text();

inline uint32_t ram_word(uint32_t address)
{
    return le32(memory_get_ram_ptr() + (address & 0x1FFFFF));
}

void put_ram_word(uint32_t address, uint32_t value);

// Announces a program already in RAM in the BIOS's hand-over block, which
// the BIOS enters instead of booting the disc.
void hand_over(uint32_t entry, uint32_t gp);

// ---- Ending a run ----
struct BootRun {
    uint32_t idle_phys = 0;
    bool reached_idle = false;
    uint64_t budget_left = 0;
    bool budget_hit = false;
    // Checked as guest time passes: true ends the run (once).
    bool (*stop_when)() = nullptr;
    bool stopped = false;
};

// The run in progress (one per process).
BootRun &boot_run();

// Leaves the scheduler loop: the run is over.
[[noreturn]] void boot_end_run();

// The function-override hook that ends the run at the BIOS's idle loop.
int boot_stop_at_idle(CPUState *, uint32_t phys);

// The budget device: its horizon is the budget left, and an advance spends
// it, ending the run when it runs out or the run's stop_when holds.
uint32_t boot_budget_horizon();
void boot_budget_advance(uint32_t cycles);

// Horizons of the root counters and of VBLANK, for device tables.
uint32_t boot_timers_deadline();
uint32_t boot_vblank_idle(uint32_t);

// A disc machine's devices in service order: the drive, the serial port,
// DMA, the root counters, VBLANK and the run's budget. Without the drive's
// service its commands are still taken at the ports, but nothing the drive
// does later (second responses, sectors) ever happens.
const PsxDeviceTable *boot_disc_devices(bool with_drive = true);

// A machine without a drive or DMA: the serial port, the root counters,
// VBLANK and the run's budget.
const PsxDeviceTable *boot_serial_devices();

// Every other device of a disc machine at power-on: DMA, the MDEC, the SPU,
// the software GPU in NTSC, the serial port with no memory cards.
void power_on_disc_devices();

// ---- The bundled demo ----
// One of the result words the demo keeps in RAM (its DEMO_R_ indexes).
uint32_t demo_result(uint32_t index);

// A hash (64-bit FNV-1a) of the demo's picture as VRAM holds it.
uint64_t demo_screen_hash();

// ---- The machine ----
// Brings the machine up for a boot from the reset vector: a fresh run that
// ends at the BIOS's rom_idle, the open BIOS image loaded and its backend
// active, the CPU reset with its SR and CAUSE wired to memory and the
// interrupt lines, guest time, the root counters and interrupts reset.
// Empty when it could; otherwise what failed.
std::string boot_bring_up(CPUState &cpu);

// SetUp finds rom_idle in the BIOS's ELF, loads its image, activates its
// backend and resets the CPU, guest time, timers, interrupts and the TTY;
// TearDown undoes what stays global. Deriving fixtures add their devices.
class OpenBiosBootTest : public ::testing::Test {
protected:
    CPUState cpu{};

    void SetUp() override;
    void TearDown() override;

    // Registers `text` as the image a game unit was translated from, loaded
    // at physical `load`, and keeps overlay detection above it.
    void register_program_text(uint32_t load, const Bytes &text);

    // Runs from the reset vector until something ends the run.
    void run_from_reset(uint64_t budget);

private:
    uint32_t saved_floor_ = 0;
    uint32_t saved_text_lo_ = 0;
};

} // namespace test_support
