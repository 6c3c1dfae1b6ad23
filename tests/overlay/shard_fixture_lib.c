/* A small native overlay shard for the loader tests: the routine
 * "addiu v0, a0, 0x1234; jr ra; nop" at 80100000 (00100000 in its KUSEG
 * build), with the exports a shard must have unless a build leaves one out
 * or gives a wrong value on purpose, one that writes its own code, or one
 * that asks for a guest thread switch. */
#include "psx_overlay.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef FIXTURE_ABI
#define FIXTURE_ABI PSX_OVERLAY_ABI
#endif

/* Added to the result by a build that must be told apart from the others. */
#ifndef FIXTURE_MARK
#define FIXTURE_MARK 0u
#endif

#ifdef FIXTURE_KUSEG
#define FIXTURE_ENTRY 0x00100000u
#define FIXTURE_FUNC func_00100000
#else
#define FIXTURE_ENTRY 0x80100000u
#define FIXTURE_FUNC func_80100000
#endif

static const PsxOverlayCallbacks *cb;

EXPORT uint32_t overlay_abi(void)
{
    return FIXTURE_ABI;
}

EXPORT void overlay_init(const PsxOverlayCallbacks *table)
{
    cb = table;
}

#ifndef FIXTURE_NO_FLUSH
EXPORT void overlay_flush_cycles(void) {}
#endif

#ifdef FIXTURE_PAIR
EXPORT uint64_t overlay_pair_id(void)
{
    return FIXTURE_PAIR;
}
#endif

EXPORT void FIXTURE_FUNC(CPUState *cpu)
{
    if (cpu->pc != 0 && cpu->pc != FIXTURE_ENTRY) {
        cb->native_bad_entry(cpu, FIXTURE_ENTRY, cpu->pc);
        return;
    }
#ifdef FIXTURE_CHANGE_THREAD
    /* Asks the kernel to switch to the thread a1 names, keeps a0, leaves at
     * as the guest routine of its test does, and charges the cycles a2 gives
     * (those the guest routine takes). */
    {
        const uint32_t a0 = cpu->gpr[4];
        cpu->gpr[4] = 3;
        cb->syscall(cpu, 0);
        cpu->gpr[4] = a0;
        cpu->gpr[1] = 0x80000000u;
        cb->cpu_charge(cpu->gpr[6]);
    }
#else
    cb->cpu_charge(3);
#endif
#ifdef FIXTURE_SELF_WRITE
    /* Writes its own delay slot (with the nop it holds) twice. */
    cpu->write32(FIXTURE_ENTRY + 8u, 0);
    cpu->write32(FIXTURE_ENTRY + 8u, 0);
#endif
    cpu->gpr[2] = cpu->gpr[4] + 0x1234u + FIXTURE_MARK;
    cpu->pc = cpu->gpr[31];
}
