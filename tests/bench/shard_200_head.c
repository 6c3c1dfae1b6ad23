/* The head of the generated 200-function shard of the overlay shard
 * benchmark: the exports every shard has. Each function the build appends,
 * func_<entry>, is the routine "addiu v0, a0, k; jr ra; nop" that the
 * benchmark puts at 80180000 + 16k. */
#include "psx_overlay.h"

#define EXPORT __attribute__((visibility("default")))

static const PsxOverlayCallbacks *cb;

EXPORT uint32_t overlay_abi(void)
{
    return PSX_OVERLAY_ABI;
}

EXPORT void overlay_init(const PsxOverlayCallbacks *table)
{
    cb = table;
}

EXPORT void overlay_flush_cycles(void) {}

#define ROUTINE(entry, k)                                                                                              \
    EXPORT void func_##entry(CPUState *cpu)                                                                            \
    {                                                                                                                  \
        cb->cpu_charge(3);                                                                                             \
        cpu->gpr[2] = cpu->gpr[4] + (k);                                                                               \
        cpu->pc = cpu->gpr[31];                                                                                        \
    }
