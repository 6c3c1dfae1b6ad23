// RAM code tracking: which guest RAM holds code that compiled functions may
// still run, as stores, DMA and patches change it. The dispatcher asks here,
// per guest address, whether translated code may run or the address must go
// to the interpreter.
//
// Addresses are physical RAM offsets (guest address & 0x1FFFFFFF, below
// g_psx_ram_size) unless a parameter is named as a guest address. Pages are
// 4 KiB; a page bitmap keeps page n in word n / 32, bit n % 32, and its 64
// words cover the whole 8 MiB store.
#pragma once
#include <stdint.h>

#include "psx_bios.h"
#include "psx_game.h"

#define PSX_CODE_PAGE_SHIFT 12u
#define PSX_CODE_PAGE_WORDS 64u      /* words in a page bitmap */
#define PSX_CODE_PAGE_COUNT 2048u    /* 4 KiB pages in the 8 MiB store */
#define PSX_KBLESS_MAX_BODIES 4096u  /* kernel bodies that can hold a verdict */

extern "C" {
extern uint32_t g_dirty_ram_code_gen;    // raised whenever dirty bits may have been set or replaced
extern uint32_t g_overlay_region_floor;  // RAM from here up always goes to the interpreter
extern uint32_t g_text_image_lo;         // start of the game's text image
// Stores of unchanged bytes into text pages that are compared with the
// reference: they may give a refused range its translated bytes back.
extern uint64_t g_dirty_ram_text_writes;
// Refusals a caller kept from earlier in the text verdict epoch and gave
// again (counted with the guard's own in dirty_ram_text_native_blocked).
extern uint64_t g_dirty_ram_text_refusals_kept;

// ---- Queries ----
int dirty_ram_is_dirty(uint32_t guest_address);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange *ranges, uint32_t count);
// 0 when no compiled text may run anywhere now (no text reference to compare
// with, or interpretation forced): every text_native_ok answer is then 0.
int dirty_ram_text_native_possible(void);
// The text verdict epoch: while it stays the same, the text guard answers
// every address as it answered last (the reference, the dirty and modified
// pages and the text's bytes are as they were), so that a caller may keep
// the refusals it met. Every change of those raises the direct calls'
// epoch (psx_direct_calls_recheck) or counts a text write.
inline uint64_t dirty_ram_text_verdict_epoch(void)
{
    return g_psx_direct_call_epoch + g_dirty_ram_text_writes;
}
// A kept refusal given again: counted as the guard counts its own.
inline void dirty_ram_text_refused_again(void)
{
    ++g_dirty_ram_text_refusals_kept;
}
int psx_kernel_bless_dispatchable(uint32_t kernel_ram_address);
int psx_kernel_patch_range_ends_at(uint32_t ram_address);

// ---- Store notes from the memory bus ----
void dirty_ram_mark_kernel_write(uint32_t phys);
// Returns the text_modified_bitmap bit (mask within its word) the store set
// because it differs from the reference, 0 when it set none.
uint32_t text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size);
void overlay_watch_note_write(uint32_t phys, uint32_t size);

// ---- Range operations ----
void dirty_ram_mark_executable_range(uint32_t phys, uint32_t len);
void dirty_ram_clear_image_baseline(void);
// Registers the reference bytes of the text image at phys. The caller keeps
// the buffer alive, and it must be writable: dirty_ram_text_bless copies
// accepted new code into it.
void dirty_ram_register_text_image(uint32_t phys, const uint8_t *data, uint32_t size);
// The registered image forgotten (its owner frees it), with its divergence
// and the guard's counters, which belong to it.
void dirty_ram_forget_text_image(void);
int dirty_ram_text_image_registered(void);
// 1 when the registered text image covers physical RAM offset phys.
int dirty_ram_text_image_covers(uint32_t phys);
// 1 when stores to the 4 KiB RAM page must be noted: the kernel area, the
// registered text, pages of interpreted code and overlay-watched pages.
int code_tracking_page_watched(uint32_t page);
void dirty_ram_text_bless(uint32_t phys, const uint8_t *src, uint32_t len);
void overlay_watch_set_range(uint32_t phys, uint32_t len);
void overlay_watch_clear_range(uint32_t phys, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t phys, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);
void psx_kernel_bless_note_range(uint32_t phys, uint32_t len);
void dirty_ram_set_bitmap_words(const uint32_t *src, uint32_t n);
const uint32_t *dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_reset_for_boot(void);
void dirty_ram_text_guard_resync_after_restore(void);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);

// 1 when a byte of RAM [start, end) outside the patch ranges differs from the
// ROM copy (RAM address x is ROM offset rom_off + x - lo); counts each patch
// range it passes over into *skips when skips is not null.
int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t n, const uint8_t *ram,
                         const uint8_t *rom, uint32_t lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t *skips);
int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t n, uint32_t x);

// The RAM index of an address: physical, mirrors folded below 8 MiB. Inline:
// the RAM-code path asks it for every instruction it runs.
inline uint32_t dirty_ram_ram_index(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < 0x800000u ? phys & g_psx_ram_mask : phys;
}

// ---- Statistics ----
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
// record: last refused range start, its length, first differing address,
// RAM byte and reference byte there. Either pointer may be null.
void dirty_ram_text_exact_mismatch_stats(uint64_t *count, uint32_t record[5]);
// out: body count, native verdicts, refused verdicts, native hits,
// comparisons, invalidations, patch ranges in use, patch ranges skipped.
void psx_kernel_bless_stats(uint64_t out[8]);
}
