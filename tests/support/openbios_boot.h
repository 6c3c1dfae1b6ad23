// The translated open BIOS booted from the reset vector under the scheduler
// loop: readers for its build products, the machine brought up and down
// around a boot, and the ways a run ends. The BIOS reaching rom_idle ends a
// run (the first dispatch of its idle loop); a device whose only event is
// the end of a cycle budget ends a run that never gets there, and can also
// end it early on a test's own condition.
#pragma once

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
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
}

namespace test_support {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

inline Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The value of a symbol of a 32-bit little-endian ELF, 0 when absent.
inline uint32_t elf_symbol(const Bytes &f, const std::string &name)
{
    if (f.size() < 52)
        return 0;
    const uint32_t shoff = le32(&f[32]);
    const uint32_t shnum = f[48] | f[49] << 8;
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint8_t *sh = &f[shoff + 40 * i];
        if (le32(sh + 4) != 2) // SHT_SYMTAB
            continue;
        const uint8_t *strtab_sh = &f[shoff + 40 * le32(sh + 24)];
        const uint32_t str = le32(strtab_sh + 16);
        for (uint32_t off = 0; off + 16 <= le32(sh + 20); off += 16) {
            const uint8_t *sym = &f[le32(sh + 16) + off];
            if (name == reinterpret_cast<const char *>(&f[str + le32(sym)]))
                return le32(sym + 4);
        }
    }
    return 0;
}

// A PS-X EXE file: its header fields (addresses physical) and its image.
struct ExeFile {
    uint32_t entry = 0, gp = 0, load = 0, bss = 0;
    Bytes file;
    Bytes payload;
};

// Reads a PS-X EXE; the payload stays empty for a file that is not one.
inline ExeFile read_exe_file(const std::string &path)
{
    ExeFile exe;
    exe.file = read_file(path);
    if (exe.file.size() < 0x800 || std::memcmp(exe.file.data(), "PS-X EXE", 8) != 0)
        return exe;
    exe.entry = le32(&exe.file[0x10]);
    exe.gp = le32(&exe.file[0x14]);
    exe.load = le32(&exe.file[0x18]) & kPhysMask;
    const uint32_t size = le32(&exe.file[0x1C]);
    exe.bss = le32(&exe.file[0x28]) & kPhysMask;
    if (0x800 + size <= exe.file.size())
        exe.payload.assign(exe.file.begin() + 0x800, exe.file.begin() + 0x800 + size);
    return exe;
}

inline std::string tty_text()
{
    std::vector<char> buf(65536);
    const uint32_t n = psx_guest_tty_snapshot(buf.data(), static_cast<uint32_t>(buf.size()), nullptr);
    return std::string(buf.data(), n);
}

inline uint32_t ram_word(uint32_t address)
{
    return le32(memory_get_ram_ptr() + (address & 0x1FFFFF));
}

inline void put_ram_word(uint32_t address, uint32_t value)
{
    uint8_t *p = memory_get_ram_ptr() + (address & 0x1FFFFF);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Announces a program already in RAM in the BIOS's hand-over block, which
// the BIOS enters instead of booting the disc.
inline void hand_over(uint32_t entry, uint32_t gp)
{
    constexpr uint32_t kHandoverBlock = 0x80000160u;
    constexpr uint32_t kHandoverMagic = 0x43455845u; // "EXEC"
    put_ram_word(kHandoverBlock + 0x0, kHandoverMagic);
    put_ram_word(kHandoverBlock + 0x4, entry);
    put_ram_word(kHandoverBlock + 0x8, gp);
    put_ram_word(kHandoverBlock + 0xC, 0);
}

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

inline BootRun &boot_run()
{
    static BootRun run;
    return run;
}

[[noreturn]] inline void boot_end_run()
{
    g_sched_escape.kind = PSX_SCHED_RUN_OVER;
    psx_scheduler_escape();
}

inline int boot_stop_at_idle(CPUState *, uint32_t phys)
{
    if (phys != boot_run().idle_phys)
        return 0;
    boot_run().reached_idle = true;
    boot_end_run();
}

inline uint32_t boot_budget_horizon()
{
    const uint64_t left = boot_run().budget_left;
    return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : (left ? static_cast<uint32_t>(left) : 1);
}

inline void boot_budget_advance(uint32_t cycles)
{
    BootRun &run = boot_run();
    run.budget_left = cycles >= run.budget_left ? 0 : run.budget_left - cycles;
    if (run.stop_when && !run.stopped && run.stop_when()) {
        run.stopped = true;
        boot_end_run();
    }
    if (run.budget_left == 0 && !run.budget_hit) {
        run.budget_hit = true;
        boot_end_run();
    }
}

inline uint32_t boot_timers_deadline()
{
    return timers_cycles_to_irq(0xFFFFFFFFu);
}

inline uint32_t boot_vblank_idle(uint32_t)
{
    return interrupts_cycles_to_vblank();
}

// ---- The machine ----
// SetUp finds rom_idle in the BIOS's ELF, loads its image, activates its
// backend and resets the CPU, guest time, timers, interrupts and the TTY;
// TearDown undoes what stays global. Deriving fixtures add their devices.
class OpenBiosBootTest : public ::testing::Test {
protected:
    CPUState cpu{};

    void SetUp() override
    {
        boot_run() = BootRun{};
        boot_run().idle_phys = elf_symbol(read_file(VELMORANT_OPENBIOS_ELF), "rom_idle") & kPhysMask;
        ASSERT_NE(boot_run().idle_phys, 0u) << "no rom_idle in " << VELMORANT_OPENBIOS_ELF;

        psx_env_forget_all();
        psx_mod_set_main_ram_8mb(0);
        memory_init(VELMORANT_OPENBIOS_IMAGE);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_cpu_init_state(&cpu);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        psx_irq_delivery_reset();
        psx_guest_tty_reset();
        fntrace_restore_game_started(0);
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        saved_floor_ = g_overlay_region_floor;
        saved_text_lo_ = g_text_image_lo;
        g_psx_func_override_hook = boot_stop_at_idle;
    }

    void TearDown() override
    {
        g_psx_func_override_hook = nullptr;
        psx_devices_install(nullptr);
        psx_host_threads_reset();
        text_ref_image = nullptr;
        text_ref_lo = 0;
        text_ref_hi = 0;
        g_overlay_region_floor = saved_floor_;
        g_text_image_lo = saved_text_lo_;
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
        psx_irq_delivery_reset();
        psx_bios_deactivate();
    }

    // Registers `text` as the image a game unit was translated from, loaded
    // at physical `load`, and keeps overlay detection above it.
    void register_program_text(uint32_t load, const Bytes &text)
    {
        dirty_ram_register_text_image(load, text.data(), static_cast<uint32_t>(text.size()));
        g_text_image_lo = load;
        const uint32_t end = (load + static_cast<uint32_t>(text.size()) + 0xFFFu) & ~0xFFFu;
        if (g_overlay_region_floor < end)
            g_overlay_region_floor = end;
    }

    // Runs from the reset vector until something ends the run.
    void run_from_reset(uint64_t budget)
    {
        BootRun &run = boot_run();
        run.reached_idle = false;
        run.stopped = false;
        run.budget_hit = false;
        run.budget_left = budget;
        cpu.pc = PSX_RESET_VECTOR;
        psx_scheduler_run(&cpu);
    }

private:
    uint32_t saved_floor_ = 0;
    uint32_t saved_text_lo_ = 0;
};

} // namespace test_support
