// The lookups of the game dispatch unit. The generator emits a game's tables
// (rows by address, code ranges, a word index over the text) and answers its
// exported lookup functions through these, so the rule is written once: a
// word offset into the text selects a 1-based row number, and one comparison
// of the full address rejects other segments and words without a row.
#include "exception.h"
#include "psx_game.h"
#include "core/bios/vsync_query.h"
#include "core/bus/code_tracking.h"

extern "C" {

const PsxGameDispatchEntry *psx_game_tables_row(const PsxGameTables *tables, uint32_t address)
{
    const uint32_t off = (address & 0x1FFFFFFFu) - tables->index_base;
    if ((address & 3u) != 0 || off > tables->index_last)
        return nullptr;
    const uint32_t i = tables->index[off / 4u];
    if (i == 0 || i > tables->row_count || tables->rows[i - 1u].addr != address)
        return nullptr;
    return &tables->rows[i - 1u];
}

int psx_game_tables_address_in_text(const PsxGameTables *tables, uint32_t address)
{
    return ((address & 0x1FFFF800u) - tables->text_lo) < tables->text_span;
}

int psx_game_tables_is_function_entry(const PsxGameTables *tables, uint32_t address)
{
    return psx_game_tables_row(tables, address) != nullptr;
}

int psx_game_tables_text_native_ok(const PsxGameTables *tables, uint32_t address)
{
    const PsxGameDispatchEntry *row = psx_game_tables_row(tables, address);
    if (!row || row->range_count == 0)
        return 0;
    return dirty_ram_text_native_ok_ranges_from(&tables->ranges[row->first_range], row->range_count);
}

int psx_game_tables_text_native_ok_full(const PsxGameTables *tables, uint32_t address)
{
    const PsxGameDispatchEntry *row = psx_game_tables_row(tables, address);
    if (!row || row->range_count == 0)
        return 0;
    return dirty_ram_text_native_ok_ranges(&tables->ranges[row->first_range], row->range_count);
}

int psx_game_tables_dispatch_compiled(const PsxGameTables *tables, CPUState *cpu, uint32_t address)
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
}
