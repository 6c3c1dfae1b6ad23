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
#include "overlay/overlay_internal.h"

#include <initializer_list>

namespace test_support {

class InterpTest : public DispatchTest {
protected:
    static constexpr uint32_t kCode = 0x80100000;   // above the overlay floor: always interpreted
    static constexpr uint32_t kData = 0x80120000;
    static constexpr uint32_t kRet = 0x80180000;    // where test routines return to
    static constexpr uint32_t kKernelCode = 0x80001000; // kernel area: delayed loads

    void SetUp() override;
    void TearDown() override;

    // Writes words into RAM without bus side effects and marks them as code.
    static void put(uint32_t address, std::initializer_list<uint32_t> words);

    static void poke(uint32_t address, uint32_t value) { put_data(address, value); }

    static void put_data(uint32_t address, uint32_t value);

    static uint32_t peek(uint32_t address) { return ram_word(address & 0x1FFFFF); }

    // Runs the code at address through the RAM-code dispatch until it
    // returns to kRet (jr ra) or leaves.
    int run(uint32_t address = kCode, uint32_t ret = kRet) { return dirty_ram_dispatch(&cpu, address, ret); }

    // One interpreter step on the word at pc.
    int step(uint32_t pc, uint32_t *next = nullptr);

    // Instruction-cache timing off, for exact cycle counts.
    static void icache_off();

    uint64_t now() const { return psx_get_cycle_count(); }

    // The kernel's vector stub naming the test BIOS handler at 0xBFC00700,
    // which notes SR, CAUSE, EPC and a run count at 0x80001F00.
    static void install_handler();
    static uint32_t handler_runs() { return peek(0x80001F0C); }
    static uint32_t handler_epc() { return peek(0x80001F08); }
};

} // namespace test_support
