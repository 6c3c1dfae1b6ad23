// The bus booted with the test BIOS (whose routines stand for compiled
// code), interrupts quiet, and helpers that place hand-encoded guest code in
// RAM and run it through the RAM-code dispatch.
#pragma once

#include "dispatch_fixture.h"
#include "mips_asm.h"

#include "core/bus/code_tracking.h"
#include "core/exec/exception.h"
#include "core/time/icache.h"
#include "core/time/psx_irq.h"
#include "mods/mod_hooks.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp.h"
#include "overlay/interp_bridge.h"

#include <initializer_list>

namespace test_support {

class InterpTest : public DispatchTest {
protected:
    static constexpr uint32_t kCode = 0x80100000;   // above the overlay floor: always interpreted
    static constexpr uint32_t kData = 0x80120000;
    static constexpr uint32_t kRet = 0x80180000;    // where test routines return to
    static constexpr uint32_t kKernelCode = 0x80001000; // kernel area: delayed loads

    void SetUp() override
    {
        DispatchTest::SetUp();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        psx_irq_delivery_reset();
        i_stat = i_mask = 0;
        dirty_ram_ld_delay_discard();
        dirty_ram_span_set(0, 0);
        g_unsupported_seen = 0;
        g_psx_func_override_hook = nullptr;
        g_callret_lo = g_callret_hi = 0;
        cpu.gpr[mips::ra] = kRet;
    }

    void TearDown() override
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

    // Writes words into RAM without bus side effects and marks them as code.
    static void put(uint32_t address, std::initializer_list<uint32_t> words)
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

    static void poke(uint32_t address, uint32_t value) { put_data(address, value); }

    static void put_data(uint32_t address, uint32_t value)
    {
        uint8_t *ram = memory_get_ram_ptr() + (address & 0x1FFFFF);
        for (uint32_t i = 0; i < 4; ++i)
            ram[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    static uint32_t peek(uint32_t address) { return ram_word(address & 0x1FFFFF); }

    // Runs the code at address through the RAM-code dispatch until it
    // returns to kRet (jr ra) or leaves.
    int run(uint32_t address = kCode, uint32_t ret = kRet) { return dirty_ram_dispatch(&cpu, address, ret); }

    // One interpreter step on the word at pc.
    int step(uint32_t pc, uint32_t *next = nullptr)
    {
        uint32_t n = 0;
        const int r = exec_one_fetched(&cpu, pc, fetch_word(pc), &n);
        if (next)
            *next = n;
        return r;
    }

    // Instruction-cache timing off, for exact cycle counts.
    static void icache_off()
    {
        setenv("PSX_ICACHE", "0", 1);
        psx_env_forget_all();
        psx_icache_reset();
        unsetenv("PSX_ICACHE");
    }

    uint64_t now() const { return psx_get_cycle_count(); }
};

} // namespace test_support
