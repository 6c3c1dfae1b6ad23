/* A native overlay shard built to the runtime table's slot numbers alone,
 * not to the runtime's struct: it exports what every shard must and no
 * overlay_init_fast, so it reaches the runtime through the table only, and
 * it calls the slots of the precision and mod hooks. Its function is the
 * routine "lw v0, 0(a0); jr ra; nop" at 80100000: a native replacement may
 * take the call first (slot 54); the load runs the mod instruction hooks at
 * its pc (51), takes its address from the mod memory-address hooks (52)
 * and tells the precision layer what it loaded (the first hook of the table
 * in slot 43). */
#include "psx_cpu.h"

#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

#define ENTRY 0x80100000u
#define LOAD_WORD 0x8C820000u /* lw v0, 0(a0) */
#define ROUTINE_CYCLES 5u

/* The table's slots this shard calls, by number. */
enum {
    kSlotCpuCharge = 3,
    kSlotReserved = 7,
    kSlotBadEntry = 16,
    kSlotPrecisionHooks = 43,
    kSlotModInstruction = 51,
    kSlotModMemoryAddress = 52,
    kSlotModReplacement = 54,
};

typedef void (*PgxpLoadFn)(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);

static void *const *slots;

EXPORT uint32_t overlay_abi(void)
{
    return 0x23u;
}

EXPORT void overlay_init(const void *table)
{
    slots = (void *const *)table;
}

EXPORT void overlay_flush_cycles(void) {}

EXPORT void func_80100000(CPUState *cpu)
{
    if (cpu->pc != 0 && cpu->pc != ENTRY) {
        ((void (*)(CPUState *, uint32_t, uint32_t))slots[kSlotBadEntry])(cpu, ENTRY, cpu->pc);
        return;
    }
    /* A reserved slot holds nothing: a shard that used it would not run. */
    if (slots[kSlotReserved])
        return;
    if (((int (*)(CPUState *, uint32_t))slots[kSlotModReplacement])(cpu, ENTRY))
        return;
    ((void (*)(CPUState *, uint32_t, uint32_t))slots[kSlotModInstruction])(cpu, ENTRY, LOAD_WORD);
    const uint32_t address = ((uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))slots[kSlotModMemoryAddress])(
        cpu, ENTRY, LOAD_WORD, cpu->gpr[4]);
    const uint32_t value = cpu->read32(address);
    cpu->gpr[2] = value;
    const PgxpLoadFn *precision = (const PgxpLoadFn *)slots[kSlotPrecisionHooks];
    precision[0](cpu, LOAD_WORD, address, value);
    ((void (*)(uint32_t))slots[kSlotCpuCharge])(ROUTINE_CYCLES);
    cpu->pc = cpu->gpr[31];
}
