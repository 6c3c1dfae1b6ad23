/*
 * The game dispatch unit: the generated tables and lookups through which the
 * runtime reaches the game's translated functions by guest address. Every
 * program links exactly one game dispatch unit (the generated one, or the
 * null unit when there is no translated game). The generator emits the
 * tables; the lookups over them are written once, here.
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

/* Where a game dispatch unit's tables are and the bounds of its image. */
typedef struct PsxGameTables {
    const PsxGameDispatchEntry *rows;   /* k_psx_game_dispatch */
    uint32_t row_count;
    const PsxGameCodeRange *ranges;     /* k_psx_game_code_ranges */
    const uint16_t *index;              /* k_psx_game_dispatch_index */
    uint32_t index_base;                /* physical address of the first indexed word */
    uint32_t index_last;                /* byte offset of the last indexed word */
    uint32_t text_lo;                   /* the text's 2 KiB pages: physical */
    uint32_t text_span;                 /* [text_lo, text_lo + text_span) */
} PsxGameTables;

/* Exported by the game dispatch unit. */
int psx_game_address_in_text(uint32_t address);
int psx_game_is_function_entry(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address);
/* psx_game_text_native_ok is part of the translated-code contract
 * (psx_cpu.h). */

/* What the lookups below call in the runtime. */
/* 1 when every code range's RAM bytes still equal the translated image. */
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange *ranges, uint32_t count);
/* A pending interrupt is taken before compiled code at pc is entered. */
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
/* Non-zero when pc is a configured vsync-query site answered on the host. */
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);

/* The lookups behind the exported functions, the same for every game: a
 * generated unit answers each of them with one of these over its own tables.
 * Inline, so that a lookup costs the generated unit no extra call. A word
 * offset into the text selects a 1-based row number, and one comparison of
 * the full address rejects other segments and words without a row:
 * misaligned, unindexed and row-less words are refused (0 or null). */
static inline const PsxGameDispatchEntry *psx_game_tables_row(const PsxGameTables *tables, uint32_t address)
{
    const uint32_t off = (address & 0x1FFFFFFFu) - tables->index_base;
    uint32_t i;

    if ((address & 3u) != 0 || off > tables->index_last)
        return 0;
    i = tables->index[off / 4u];
    if (i == 0 || i > tables->row_count || tables->rows[i - 1u].addr != address)
        return 0;
    return &tables->rows[i - 1u];
}

static inline int psx_game_tables_address_in_text(const PsxGameTables *tables, uint32_t address)
{
    return ((address & 0x1FFFF800u) - tables->text_lo) < tables->text_span;
}

static inline int psx_game_tables_is_function_entry(const PsxGameTables *tables, uint32_t address)
{
    return psx_game_tables_row(tables, address) != 0;
}

/* 1 when the function at address has code ranges whose RAM bytes still
 * equal the translated image. */
static inline int psx_game_tables_text_native_ok(const PsxGameTables *tables, uint32_t address)
{
    const PsxGameDispatchEntry *row = psx_game_tables_row(tables, address);

    if (!row || row->range_count == 0)
        return 0;
    return dirty_ram_text_native_ok_ranges_from(&tables->ranges[row->first_range], row->range_count);
}

static inline int psx_game_tables_text_native_ok_full(const PsxGameTables *tables, uint32_t address)
{
    const PsxGameDispatchEntry *row = psx_game_tables_row(tables, address);

    if (!row || row->range_count == 0)
        return 0;
    return dirty_ram_text_native_ok_ranges(&tables->ranges[row->first_range], row->range_count);
}

/* Runs the compiled function of address (a pending interrupt first, a
 * configured vsync-query site answered on the host); 1 when it ran. */
static inline int psx_game_tables_dispatch_compiled(const PsxGameTables *tables, CPUState *cpu, uint32_t address)
{
    const PsxGameDispatchEntry *row = psx_game_tables_row(tables, address);

    if (!row || row->range_count == 0 ||
        !dirty_ram_text_native_ok_ranges_from(&tables->ranges[row->first_range], row->range_count))
        return 0;
    psx_check_interrupts_dispatch_entry(cpu, address);
    cpu->pc = row->resume_pc;
    if (psx_vsync_query_hle_try(cpu, address))
        return 1;
    row->fn(cpu);
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* PSX_GAME_H */
