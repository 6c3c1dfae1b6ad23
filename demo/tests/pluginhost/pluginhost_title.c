/*
 * A title for plugin hosting: every pass calls two translated functions
 * and a third that counts its own calls, and a routine it copied into RAM
 * (which the interpreter runs) that loads a word, and keeps what each
 * returned. A host's overrides, entry hooks, instruction hooks and
 * memory-address hooks show in the results.
 */

#include <stdint.h>

#include "pluginhost.h"

typedef uint32_t (*RoutineFn)(const volatile uint32_t *);

extern const uint32_t ph_routine_start[], ph_routine_end[];

/* The functions are kept out of interprocedural analysis, so that the compiler
   calls them in every pass rather than once for a constant result. */
__attribute__((noipa)) uint32_t ph_guarded(void)
{
    return PH_GUARDED_VALUE;
}

__attribute__((noipa)) uint32_t ph_stale(void)
{
    return PH_STALE_VALUE;
}

__attribute__((noipa)) void ph_counted(volatile uint32_t *result)
{
    result[PH_R_COUNTED]++;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)PH_RESULT_ADDRESS;
    volatile uint32_t *routine = (volatile uint32_t *)PH_RAM_ROUTINE_ADDRESS;
    for (const uint32_t *w = ph_routine_start; w < ph_routine_end; ++w)
        *routine++ = *w;
    *(volatile uint32_t *)PH_SOURCE_ADDRESS = PH_SOURCE_VALUE;
    *(volatile uint32_t *)PH_OTHER_ADDRESS = PH_OTHER_VALUE;
    result[PH_R_COUNTED] = 0;
    for (uint32_t pass = 1;; pass++) {
        result[PH_R_GUARDED] = ph_guarded();
        result[PH_R_STALE] = ph_stale();
        ph_counted(result);
        result[PH_R_COPIED] = ((RoutineFn)PH_RAM_ROUTINE_ADDRESS)((const volatile uint32_t *)PH_SOURCE_ADDRESS);
        result[PH_R_PASSES] = pass;
    }
}
