/*
 * Puts the interpreter's process-wide state at a known start before a test and again after it, and
 * gives tests the means to place guest words in RAM and step over them. SetUp builds on the booted
 * base fixture, and TearDown undoes its own part before the base one runs. The word writers go
 * straight to the RAM array; the handler stub goes over the bus.
 */
#include "interp_fixture.h"

#include <cstdlib>

extern "C" {
extern uint32_t TestBIOS_handler_mode;
}

namespace test_support {

void InterpTest::SetUp()
{
    DispatchTest::SetUp();
    // The interrupt code is handed a pointer into this fixture's cpu, so TearDown replaces it with
    // null before the object goes away.
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    psx_irq_delivery_reset();
    i_stat = i_mask = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    g_overlay.unsupported.seen = 0;
    g_psx_func_override_hook = nullptr;
    g_callret_lo = g_callret_hi = 0;
    cpu.gpr[mips::ra] = kRet;
}

void InterpTest::TearDown()
{
    g_psx_func_override_hook = nullptr;
    g_callret_lo = g_callret_hi = 0;
    g_ls_replay_active = 0;
    psx_irq_set_cause_ptr(nullptr);
    psx_irq_delivery_reset();
    i_stat = i_mask = 0;
    dirty_ram_ld_delay_discard();
    DispatchTest::TearDown();
}

void InterpTest::put(uint32_t address, std::initializer_list<uint32_t> words)
{
    uint8_t *ram = memory_get_ram_ptr();
    uint32_t phys = address & 0x1FFFFFFF;
    const uint32_t start = phys;
    for (uint32_t w : words) {
        for (uint32_t i = 0; i < 4; ++i)
            ram[phys + i] = static_cast<uint8_t>(w >> (8 * i));
        phys += 4;
    }
    dirty_ram_mark_executable_range(start, phys - start);
}

void InterpTest::put_data(uint32_t address, uint32_t value)
{
    uint8_t *ram = memory_get_ram_ptr() + (address & 0x1FFFFF);
    for (uint32_t i = 0; i < 4; ++i)
        ram[i] = static_cast<uint8_t>(value >> (8 * i));
}

void InterpTest::install_handler()
{
    // lui k0, 0xBFC0 and addiu k0, k0, 0x700 leave 0xBFC00700 in k0.
    psx_write_word(0x80000080, 0x3C1ABFC0);
    psx_write_word(0x80000084, 0x275A0700);
    TestBIOS_handler_mode = 0;
}

int InterpTest::step(uint32_t pc, uint32_t *next)
{
    uint32_t n = 0;
    const int r = exec_one_fetched(&cpu, pc, fetch_word(pc), &n);
    if (next)
        *next = n;
    return r;
}

void InterpTest::icache_off()
{
    setenv("PSX_ICACHE", "0", 1);
    psx_env_forget_all();
    psx_icache_reset();
    unsetenv("PSX_ICACHE");
}

} // namespace test_support
