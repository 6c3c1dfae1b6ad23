/*
 * Boots the bus with the test BIOS and a CPU context ready for dispatch, and takes it all down in
 * the reverse order.
 */
#include "dispatch_fixture.h"

#include <cstdlib>

namespace test_support {

void DispatchTest::SetUp()
{
    BusTest::SetUp();
    psx_bios_registry_reset();
    memory_init(VELMORANT_TEST_BIOS_IMAGE);
    ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
    // Needs the ROM that memory_init has just set up.
    copy_kernel_from_rom();
    psx_cpu_init_state(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[29] = kStack;
    psx_cycles_reset_for_boot();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    survive_unknown_targets(true);
}

void DispatchTest::TearDown()
{
    survive_unknown_targets(false);
    psx_bios_deactivate();
    psx_bios_registry_reset();
    BusTest::TearDown();
}

void DispatchTest::copy_kernel_from_rom()
{
    const uint8_t *rom = memory_get_bios_ptr();
    // ROM offset 0x10000 lands at RAM 0x500; the last byte goes to 0x7FF.
    for (uint32_t i = 0; i < 0x300; ++i)
        memory_get_ram_ptr()[0x500 + i] = rom[0x10000 + i];
}

void DispatchTest::survive_unknown_targets(bool on)
{
    if (on)
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    else
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    // Must follow the change, so that no remembered value of the variable outlives it.
    psx_env_forget_all();
}

} // namespace test_support
