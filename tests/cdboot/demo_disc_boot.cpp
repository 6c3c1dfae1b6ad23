/*
 * Boots the demo's disc for a test: power_on puts the machine back to its starting state, then
 * run_until sets the stop condition and runs from the reset vector. A test repeats that pair for a
 * further boot.
 */
#include "demo_disc_boot.h"

#include "drive_eject.h"

#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "overlay/dirty_ram.h"
#include "savestate/fntrace.h"

namespace test_support {

namespace {

// Beyond 32 bits: the budget's horizon never moves the device service.
constexpr uint64_t kBudget = 6000000000ull;

} // namespace

void DemoDiscBootTest::SetUp()
{
    OpenBiosBootTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it is checked here
    // before going on.
    if (HasFatalFailure())
        return;
    demo_ = read_exe_file(VELMORANT_DEMO_EXE);
    ASSERT_FALSE(demo_.payload.empty()) << VELMORANT_DEMO_EXE;
}

void DemoDiscBootTest::TearDown()
{
    psx_devices_install(nullptr);
    memcard_init_slots(nullptr, nullptr);
    sio_init();
    eject_cdrom();
    fntrace_set_game_range(0, 0);
    OpenBiosBootTest::TearDown();
}

void DemoDiscBootTest::power_on()
{
    memory_init(VELMORANT_OPENBIOS_IMAGE);
    psx_cpu_init_state(&cpu);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    psx_irq_delivery_reset();
    dirty_ram_reset_for_boot();
    power_on_disc_devices();
}

void DemoDiscBootTest::run_until(bool (*watch)())
{
    boot_run().stop_when = watch;
    run_from_reset(kBudget);
    ASSERT_TRUE(boot_run().stopped) << tty_text();
}

} // namespace test_support
