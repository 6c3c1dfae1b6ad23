// Traps. For an address without translated code the dispatcher ends up
// here. The sentinel return of a nested handler leaves the handler; pc 0
// and the kernel's idle address end the current run; anything else is
// recorded, then the program stops unless fail-fast is off.
#include "core/traps.h"

#include "core/exception.h"
#include "core/scheduler.h"
#include "debug/debug_server.h"
#include "psx_env.h"

#include <cstdio>

extern "C" {
uint32_t g_pc0_reason = 0;
}

namespace {

constexpr uint32_t kIdleKey = 0xE10; // the kernel's idle loop: ends the run quietly

[[noreturn]] void fail_fast(CPUState *cpu, uint32_t address, uint32_t key)
{
    char message[512];
    std::snprintf(message, sizeof message,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X"
                  " \xE2\x80\x94 see psx_last_run_report.json\n(vidazeiler discovery gap: if addr is BIOS ROM,"
                  " seed it \xE2\x80\x94 vidazeiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to"
                  " survive-and-log instead)\n",
                  address, key, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    trap_crash(message);
}

} // namespace

extern "C" void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t key)
{
    static PsxEnvSwitch s_fail_fast = PSX_ENV_SWITCH("PSX_FAIL_FAST_UNKNOWN_DISPATCH", PSX_ENV_UNLESS_ZERO);
    if (address == PSX_EXCEPTION_SENTINEL && psx_get_in_exception()) {
        cpu->pc = 0;
        psx_exception_longjmp();
    }
    if (address == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    if (key == kIdleKey) {
        cpu->pc = 0;
        return;
    }
    psx_unknown_dispatch_record(address, key, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (!psx_env_switch(&s_fail_fast)) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    fail_fast(cpu, address, key);
}
