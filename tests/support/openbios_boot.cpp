/*
 * Boots the open BIOS on a bare test machine and decides when each boot is over. The fixture
 * brings up memory, the BIOS backend and the CPU, a device table supplies the horizons that drive
 * guest time, and run_from_reset enters the scheduler loop. The idle-loop hook and the budget
 * device both work on the one BootRun and leave the loop through boot_end_run, noting first why
 * they did. What the guest did is then read back from its TTY, RAM or VRAM.
 */
#include "openbios_boot.h"

#include "demo.h"

#include "core/base/psx_fnv.h"
#include "core/bus/code_tracking_internal.h"
#include "core/exec/exec_internal.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"

namespace test_support {

// The returned count sets the string's length, so the text needs no terminator; one call asks for
// at most 64 KiB.
std::string tty_text()
{
    std::vector<char> buf(65536);
    const uint32_t n = psx_guest_tty_snapshot(buf.data(), static_cast<uint32_t>(buf.size()), nullptr);
    return std::string(buf.data(), n);
}

void put_ram_word(uint32_t address, uint32_t value)
{
    // The mask turns any segment's address into an offset in 2 MB of RAM: 0x80000160 becomes
    // 0x160. Storing byte by byte, lowest first, keeps the guest's little-endian order on every
    // host.
    uint8_t *p = memory_get_ram_ptr() + (address & 0x1FFFFF);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void hand_over(uint32_t entry, uint32_t gp)
{
    constexpr uint32_t kHandoverBlock = 0x80000160u;
    constexpr uint32_t kHandoverMagic = 0x43455845u; // "EXEC"
    put_ram_word(kHandoverBlock + 0x0, kHandoverMagic);
    put_ram_word(kHandoverBlock + 0x4, entry);
    put_ram_word(kHandoverBlock + 0x8, gp);
    put_ram_word(kHandoverBlock + 0xC, 0);
}

// ---- Ending a run ----
BootRun &boot_run()
{
    static BootRun run;
    return run;
}

void boot_end_run()
{
    // The escape takes no argument and does not come back, so the reason has to be stored before
    // it.
    g_exec.scheduler.escape.kind = PSX_SCHED_RUN_OVER;
    psx_scheduler_escape();
}

int boot_stop_at_idle(CPUState *, uint32_t phys)
{
    // Returning 0 lets every other dispatch go ahead. Past this test nothing is returned, because
    // boot_end_run never comes back.
    if (phys != boot_run().idle_phys)
        return 0;
    boot_run().reached_idle = true;
    boot_end_run();
}

uint32_t boot_budget_horizon()
{
    // Squeezes a 64-bit budget into a 32-bit horizon: 0x100000005 left gives 0xFFFFFFFF, and 0
    // left gives 1, so the horizon is never zero.
    const uint64_t left = boot_run().budget_left;
    return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : (left ? static_cast<uint32_t>(left) : 1);
}

void boot_budget_advance(uint32_t cycles)
{
    BootRun &run = boot_run();
    // Stops at zero instead of wrapping: with 100 cycles left, an advance of 130 leaves 0.
    run.budget_left = cycles >= run.budget_left ? 0 : run.budget_left - cycles;
    if (run.stop_when && !run.stopped && run.stop_when()) {
        // The flag is set before the escape, since nothing after it runs. When the condition holds
        // on the very advance that spends the budget, the run counts as stopped and budget_hit
        // stays false.
        run.stopped = true;
        boot_end_run();
    }
    if (run.budget_left == 0 && !run.budget_hit) {
        run.budget_hit = true;
        boot_end_run();
    }
}

uint32_t boot_timers_deadline()
{
    // A table's deadline entry takes no argument, so this wrapper supplies one, all bits set.
    return timers_cycles_to_irq(0xFFFFFFFFu);
}

uint32_t boot_vblank_idle(uint32_t)
{
    return interrupts_cycles_to_vblank();
}

namespace {

uint32_t cdrom_deadline()
{
    return cdrom_cycles_to_irq(0xFFFFFFFFu);
}

uint32_t sio_deadline()
{
    return sio_cycles_to_irq(0xFFFFFFFFu);
}

// The drive has to stay first, because the table without it is this array from its second entry
// on. The budget comes last, as its advance may leave the loop and not return to the devices after
// it.
const PsxDeviceService kDiscDevices[] = {
    {"cdrom", cdrom_deadline, cdrom_cycles_to_irq, cdrom_advance},
    {"sio", sio_deadline, sio_cycles_to_irq, sio_advance},
    {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
    {"timers", boot_timers_deadline, timers_cycles_to_irq, timers_advance},
    {"vblank", interrupts_cycles_to_vblank, boot_vblank_idle, interrupts_advance_cycles},
    {"budget", boot_budget_horizon, nullptr, boot_budget_advance},
};
constexpr uint32_t kDiscDeviceCount = sizeof kDiscDevices / sizeof kDiscDevices[0];
const PsxDeviceTable kDiscTable = {interrupts_service_scheduled_events, kDiscDevices, kDiscDeviceCount};
const PsxDeviceTable kQuietDriveTable = {interrupts_service_scheduled_events, kDiscDevices + 1,
                                         kDiscDeviceCount - 1};

const PsxDeviceService kSerialDevices[] = {
    {"sio", sio_deadline, sio_cycles_to_irq, sio_advance},
    {"timers", boot_timers_deadline, timers_cycles_to_irq, timers_advance},
    {"vblank", interrupts_cycles_to_vblank, boot_vblank_idle, interrupts_advance_cycles},
    {"budget", boot_budget_horizon, nullptr, boot_budget_advance},
};
const PsxDeviceTable kSerialTable = {interrupts_service_scheduled_events, kSerialDevices,
                                     sizeof kSerialDevices / sizeof kSerialDevices[0]};

} // namespace

const PsxDeviceTable *boot_disc_devices(bool with_drive)
{
    return with_drive ? &kDiscTable : &kQuietDriveTable;
}

const PsxDeviceTable *boot_serial_devices()
{
    return &kSerialTable;
}

void power_on_disc_devices()
{
    // The timers and interrupts are not set up here, as boot_bring_up has already done that.
    dma_init();
    mdec_init();
    spu_init();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    memcard_init_slots(nullptr, nullptr);
    sio_init();
}

// ---- The bundled demo ----
uint32_t demo_result(uint32_t index)
{
    return ram_word(DEMO_RESULT_ADDRESS + 4 * index);
}

uint64_t demo_screen_hash()
{
    // Starts from the 64-bit FNV offset basis and takes the pixels row by row from VRAM's top left
    // corner, two bytes each.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t y = 0; y < DEMO_HEIGHT; ++y)
        for (uint32_t x = 0; x < DEMO_WIDTH; ++x) {
            const uint16_t px = gpu_vram_peek(x, y);
            hash = psx_fnv1a64(hash, &px, 2);
        }
    return hash;
}

// ---- The machine ----
std::string boot_bring_up(CPUState &cpu)
{
    // This also clears stop_when, so a test sets its condition after the bring-up.
    boot_run() = BootRun{};
    // Masked to a physical address because the hook compares it with one. Zero stands for a
    // missing symbol.
    boot_run().idle_phys = elf_symbol(read_file(VELMORANT_OPENBIOS_ELF), "rom_idle") & kPhysMask;
    if (!boot_run().idle_phys)
        return std::string("no rom_idle in ") + VELMORANT_OPENBIOS_ELF;
    psx_mod_set_main_ram_8mb(0);
    memory_init(VELMORANT_OPENBIOS_IMAGE);
    if (psx_bios_activate(&OpenBIOS_psx_bios_backend) != 1)
        return "the open BIOS backend did not activate";
    psx_cpu_init_state(&cpu);
    // The bus and the interrupt code now point into the caller's CPUState, which must outlive
    // their use of it.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    psx_irq_delivery_reset();
    return "";
}

void OpenBiosBootTest::SetUp()
{
    psx_env_forget_all();
    const std::string failure = boot_bring_up(cpu);
    ASSERT_TRUE(failure.empty()) << failure;
    psx_guest_tty_reset();
    fntrace_restore_game_started(0);
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    // register_program_text changes both globals, so their values are kept here for TearDown to
    // put back.
    saved_floor_ = g_overlay_region_floor;
    saved_text_lo_ = g_text_image_lo;
    g_psx_func_override_hook = boot_stop_at_idle;
}

void OpenBiosBootTest::TearDown()
{
    g_psx_func_override_hook = nullptr;
    psx_devices_install(nullptr);
    psx_host_threads_reset();
    dirty_ram_forget_text_image();
    g_overlay_region_floor = saved_floor_;
    g_text_image_lo = saved_text_lo_;
    // These pointers lead into the fixture's own cpu, which is destroyed soon after TearDown.
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    psx_irq_delivery_reset();
    psx_bios_deactivate();
}

void OpenBiosBootTest::register_program_text(uint32_t load, const Bytes &text)
{
    dirty_ram_register_text_image(load, text.data(), static_cast<uint32_t>(text.size()));
    g_text_image_lo = load;
    // Rounds the end of the text up to a 4 KiB page: 0x10000 plus 0x1234 bytes gives 0x12000. The
    // floor is only ever raised, so a lower program registered later leaves it alone.
    const uint32_t end = (load + static_cast<uint32_t>(text.size()) + 0xFFFu) & ~0xFFFu;
    if (g_overlay_region_floor < end)
        g_overlay_region_floor = end;
}

void OpenBiosBootTest::run_from_reset(uint64_t budget)
{
    // Only the outcome flags and the budget are renewed; idle_phys and stop_when carry over from
    // the bring-up and the test.
    BootRun &run = boot_run();
    run.reached_idle = false;
    run.stopped = false;
    run.budget_hit = false;
    run.budget_left = budget;
    cpu.pc = PSX_RESET_VECTOR;
    psx_scheduler_run(&cpu);
}

} // namespace test_support
