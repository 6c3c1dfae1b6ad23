/*
 * The game dispatch unit: the generated tables and lookups through which the
 * runtime reaches the game's translated functions by guest address. Every
 * program links exactly one game dispatch unit (the generated one, or the
 * null unit when there is no translated game).
 */
#ifndef PSX_GAME_H
#define PSX_GAME_H

#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxGameDispatchEntry {
    uint32_t addr;        /* KSEG0 address of an entry or resume point */
    uint32_t resume_pc;   /* 0 for an entry, else addr */
    uint32_t first_range; /* into k_psx_game_code_ranges */
    uint32_t range_count; /* 0: never run natively */
    PsxTranslatedFn fn;
} PsxGameDispatchEntry;

typedef struct PsxGameCodeRange {
    uint32_t start; /* KSEG0 address */
    uint32_t byte_len;
} PsxGameCodeRange;

int psx_game_address_in_text(uint32_t address);
int psx_game_is_function_entry(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address);
/* psx_game_text_native_ok is part of the translated-code contract
 * (psx_cpu.h). */

/* What the game dispatch unit calls in the runtime. */
/* 1 when every code range's RAM bytes still equal the translated image. */
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange *ranges, uint32_t count);
/* A pending interrupt is taken before compiled code at pc is entered. */
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
/* Non-zero when pc is a configured vsync-query site answered on the host. */
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif /* PSX_GAME_H */
