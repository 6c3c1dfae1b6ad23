// Traps. For an address without translated code the dispatcher ends up
// here: it is recorded, then the program stops unless fail-fast is off.
#include "core/traps.h"

#include "core/scheduler.h"
#include "debug/debug_server.h"
#include "psx_env.h"

#include <cstdio>

extern "C" void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t key)
{
    static PsxEnvSwitch s_fail_fast = PSX_ENV_SWITCH("PSX_FAIL_FAST_UNKNOWN_DISPATCH", PSX_ENV_UNLESS_ZERO);
    psx_unknown_dispatch_record(address, key, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (!psx_env_switch(&s_fail_fast)) {
        cpu->pc = 0;
        return;
    }
    char message[512];
    std::snprintf(message, sizeof message,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X"
                  " \xE2\x80\x94 see psx_last_run_report.json\n(vidazeiler discovery gap: if addr is BIOS ROM,"
                  " seed it \xE2\x80\x94 vidazeiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to"
                  " survive-and-log instead)\n",
                  address, key, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    trap_crash(message);
}
