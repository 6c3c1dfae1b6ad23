// RAM code tracking. Three kinds of state decide whether compiled code may
// run at a guest address:
//  - dirty pages: RAM whose code must be compared or interpreted (DMA, host
//    code writes, guest stores into the first 64 KiB);
//  - the text guard: a reference copy of the game's text image, against
//    which modified pages are compared before compiled code runs there;
//  - kernel bless: kernel code the BIOS copied from ROM into low RAM runs
//    natively only while its bytes equal the ROM copy, checked per body.
// The overlay watch keeps a write generation per watched page and tells the
// overlay loader and the interpreter caches when code there changes.
#include "code_tracking.h"

#include "interp_cache.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_memory.h"
#include "core/base/fatal.h"
#include "core/base/psx_env.h"
#include "core/exec/overlay_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
uint32_t dirty_ram_bitmap[PSX_CODE_PAGE_WORDS];
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_overlay_region_floor = 0x98000u;
uint32_t g_text_image_lo = 0x10000u;

uint8_t *text_ref_image = nullptr;
uint32_t text_ref_lo = 0;
uint32_t text_ref_hi = 0;
uint32_t text_modified_bitmap[PSX_CODE_PAGE_WORDS];
uint32_t text_diverged_bitmap[PSX_CODE_PAGE_WORDS];
uint64_t g_text_native_blocked = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_exact_last_range_lo = 0;
uint32_t g_text_exact_last_range_len = 0;
uint32_t g_text_exact_last_mismatch = 0;
uint32_t g_text_exact_last_live = 0;
uint32_t g_text_exact_last_ref = 0;

int kbless_enabled = -1;
uint8_t kbless_state[PSX_KBLESS_MAX_BODIES];
uint64_t kbless_verifies = 0;
uint64_t kbless_mismatches = 0;
uint64_t kbless_native_hits = 0;
uint64_t kbless_invalidations = 0;
uint64_t kbless_patch_skips = 0;

uint32_t overlay_watch_bitmap[PSX_CODE_PAGE_WORDS];
uint32_t overlay_page_gen[PSX_CODE_PAGE_COUNT];
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamWindowEnd = 0x7FFFFFu;
constexpr uint32_t kKernelAreaEnd = 0x10000u;     // guest stores below here mark pages dirty
constexpr uint32_t kShellWindowLo = 0x30000u;
constexpr uint32_t kShellWindowHi = 0x5B000u;
constexpr uint32_t kTextCompareBytes = 256u;       // bytes one text dispatch check compares
constexpr uint32_t kPageBytes = 1u << PSX_CODE_PAGE_SHIFT;

// Kernel bless window and patch ranges taken from the active BIOS image.
uint32_t s_kb_lo = 0;
uint32_t s_kb_span = 0;
uint32_t s_kb_rom_off = 0;
const PsxKernelPatchRange *s_kb_pr = nullptr;
uint32_t s_kb_pr_n = 0;

// ---- Page bitmaps ----

uint32_t page_of(uint32_t phys)
{
    return phys >> PSX_CODE_PAGE_SHIFT;
}

uint32_t page_mask(uint32_t page)
{
    return 1u << (page & 31u);
}

bool page_bit(const uint32_t *bitmap, uint32_t page)
{
    return (bitmap[page >> 5] & page_mask(page)) != 0;
}

void set_page_bits(uint32_t *bitmap, uint32_t first, uint32_t last)
{
    for (uint32_t page = first; page <= last; ++page)
        bitmap[page >> 5] |= page_mask(page);
}

void clear_page_bits(uint32_t *bitmap, uint32_t first, uint32_t last)
{
    for (uint32_t page = first; page <= last; ++page)
        bitmap[page >> 5] &= ~page_mask(page);
}

void clear_bitmap(uint32_t *bitmap)
{
    std::memset(bitmap, 0, PSX_CODE_PAGE_WORDS * sizeof(uint32_t));
}

// Last page of [phys, phys + len), len > 0, clamped to the active RAM.
uint32_t last_page_of_range(uint32_t phys, uint32_t len)
{
    const uint32_t top = g_psx_ram_size - 1u;
    const bool overflows = len - 1u > 0xFFFFFFFFu - phys;
    const uint32_t end = overflows ? top : phys + (len - 1u);
    return page_of(end > top ? top : end);
}

bool range_in_ram(uint32_t phys, uint32_t len)
{
    return len != 0 && phys < g_psx_ram_size;
}

// ---- Switches ----

bool force_interp()
{
    static PsxEnvSwitch s_force = PSX_ENV_SWITCH("PSX_FORCE_INTERP", PSX_ENV_SET_NOT_ZERO);
    return psx_env_switch(&s_force) != 0;
}

bool shell_window_interp()
{
    static PsxEnvSwitch s_shellwin = PSX_ENV_SWITCH("PSX_SHELLWIN_INTERP", PSX_ENV_SET_NOT_ZERO);
    return psx_env_switch(&s_shellwin) != 0;
}

bool kernel_bless_wanted()
{
    static PsxEnvSwitch s_bless = PSX_ENV_SWITCH("PSX_KERNEL_BLESS", PSX_ENV_UNLESS_ZERO);
    return psx_env_switch(&s_bless) != 0;
}

bool kernel_patch_ranges_wanted()
{
    static PsxEnvSwitch s_ranges = PSX_ENV_SWITCH("PSX_KERNEL_PATCH_RANGES", PSX_ENV_UNLESS_ZERO);
    return psx_env_switch(&s_ranges) != 0;
}

// ---- Interpreter caches ----

void interp_cache_drop_page(uint32_t page)
{
    const uint32_t offset = page * PSX_INTERP_PC_BYTES_PER_PAGE;
    std::memset(g_dirty_ram_exec_pc_bitmap + offset, 0, PSX_INTERP_PC_BYTES_PER_PAGE);
    std::memset(g_dirty_ram_dispatch_pc_bitmap + offset, 0, PSX_INTERP_PC_BYTES_PER_PAGE);
    for (uint32_t plane = 0; plane < PSX_INTERP_SEG_PLANES; ++plane)
        std::memset(g_dirty_ram_dispatch_seg_bitmap[plane] + offset, 0, PSX_INTERP_PC_BYTES_PER_PAGE);
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~page_mask(page);
}

void interp_cache_drop_all()
{
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
}

// ---- Text guard ----

uint8_t *ram_at(uint32_t phys)
{
    return memory_get_ram_ptr() + phys;
}

const uint8_t *ref_at(uint32_t phys)
{
    return text_ref_image + (phys - text_ref_lo);
}

bool text_ref_covers(uint32_t phys)
{
    return text_ref_image && phys >= text_ref_lo && phys < text_ref_hi;
}

bool ram_equals_ref(uint32_t phys, uint32_t len)
{
    return std::memcmp(ram_at(phys), ref_at(phys), len) == 0;
}

bool text_page_needs_compare(uint32_t page)
{
    return page_bit(text_modified_bitmap, page) || dirty_ram_is_dirty(page << PSX_CODE_PAGE_SHIFT);
}

int block_dispatch()
{
    ++g_text_native_blocked;
    return 0;
}

void clear_text_divergence()
{
    clear_bitmap(text_modified_bitmap);
    clear_bitmap(text_diverged_bitmap);
    g_text_diverged_pages = 0;
}

void clear_text_counters()
{
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = 0;
    g_text_exact_last_range_len = 0;
    g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = 0;
    g_text_exact_last_ref = 0;
}

// Records a range that refused native dispatch: its guest start and length,
// and the guest address, RAM byte and reference byte of its first difference.
void record_range_mismatch(const PsxGameCodeRange &range, uint32_t pos)
{
    uint32_t i = 0;
    while (i + 1 < range.byte_len && ram_at(pos)[i] == ref_at(pos)[i])
        ++i;
    ++g_text_exact_mismatches;
    g_text_exact_last_range_lo = range.start;
    g_text_exact_last_range_len = range.byte_len;
    g_text_exact_last_mismatch = range.start + i;
    g_text_exact_last_live = ram_at(pos)[i];
    g_text_exact_last_ref = ref_at(pos)[i];
}

// 1 pass, 0 refuse: one code range checked against the reference.
int text_range_native_ok(const PsxGameCodeRange &range)
{
    const uint32_t pos = range.start & kPhysMask;
    const uint32_t len = range.byte_len;
    if (len == 0 || pos < text_ref_lo || pos >= text_ref_hi || text_ref_hi - pos < len)
        return block_dispatch();
    const uint32_t last = page_of(pos + len - 1u);
    for (uint32_t page = page_of(pos); page <= last; ++page) {
        if (!text_page_needs_compare(page))
            continue;
        if (ram_equals_ref(pos, len))
            return 1;
        record_range_mismatch(range, pos);
        return block_dispatch();
    }
    return 1;
}

// Marks every page of the reference whose RAM bytes differ from it.
void mark_modified_text_pages()
{
    if (!text_ref_image)
        return;
    const uint32_t hi = text_ref_hi < g_psx_ram_size ? text_ref_hi : g_psx_ram_size;
    for (uint32_t lo = text_ref_lo; lo < hi;) {
        const uint32_t page_end = (page_of(lo) + 1u) << PSX_CODE_PAGE_SHIFT;
        const uint32_t end = page_end < hi ? page_end : hi;
        if (!ram_equals_ref(lo, end - lo))
            text_modified_bitmap[page_of(lo) >> 5] |= page_mask(page_of(lo));
        lo = end;
    }
}

// ---- Kernel bless ----

bool kernel_bodies_usable()
{
    return psx_bios_kernel_bodies && psx_bios_kernel_body_count >= 1 &&
           psx_bios_kernel_body_count <= PSX_KBLESS_MAX_BODIES;
}

void drop_verdict(uint32_t index)
{
    if (kbless_state[index] == 0)
        return;
    kbless_state[index] = 0;
    ++kbless_invalidations;
}

void drop_all_verdicts_counted()
{
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i)
        drop_verdict(i);
}

bool overlaps_kernel_window(uint32_t phys, uint32_t len)
{
    const uint32_t end = len > 0xFFFFFFFFu - phys ? 0xFFFFFFFFu : phys + len;
    return phys < s_kb_lo + s_kb_span && end > s_kb_lo;
}

// Drops every verdict when [phys, phys + len) may have rewritten kernel code.
void kernel_bless_range_written(uint32_t phys, uint32_t len)
{
    if (len == 0 || kbless_enabled != 1 || !kernel_bodies_usable())
        return;
    if (overlaps_kernel_window(phys, len))
        drop_all_verdicts_counted();
}

[[noreturn]] void kernel_window_exceeds_rom()
{
    psx_fatal_exit("FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM", s_kb_rom_off,
                   s_kb_span, PSX_BIOS_BYTES);
}

// Takes the window and patch ranges from the active BIOS on the first
// dispatch after a reset.
void kernel_bless_init()
{
    kbless_enabled = kernel_bless_wanted() && psx_bios_kernel_body_count <= PSX_KBLESS_MAX_BODIES;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    s_kb_pr = psx_bios_kernel_patch_ranges;
    s_kb_pr_n = s_kb_pr ? psx_bios_kernel_patch_range_count : 0;
    if (!kernel_patch_ranges_wanted())
        s_kb_pr_n = 0;
    if (s_kb_span == 0) {
        kbless_enabled = 0;
        return;
    }
    if (uint64_t{s_kb_rom_off} + s_kb_span > PSX_BIOS_BYTES)
        kernel_window_exceeds_rom();
}

// Index of the body whose key is k, or -1.
int32_t find_kernel_body(uint32_t k)
{
    if (!kernel_bodies_usable())
        return -1;
    uint32_t lo = 0, hi = psx_bios_kernel_body_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (psx_bios_kernel_bodies[mid].key < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < psx_bios_kernel_body_count && psx_bios_kernel_bodies[lo].key == k)
        return static_cast<int32_t>(lo);
    return -1;
}

bool body_inside_window(const PsxKernelBody &body)
{
    return body.body_start >= s_kb_lo && body.body_end >= body.body_start &&
           body.body_end - s_kb_lo <= s_kb_span;
}

// Compares one body with the ROM copy and records the verdict.
int verify_kernel_body(uint32_t index)
{
    const PsxKernelBody &body = psx_bios_kernel_bodies[index];
    ++kbless_verifies;
    // A body reaching outside the window has no ROM copy to compare with.
    const bool differs = !body_inside_window(body) ||
                         psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, memory_get_ram_ptr(), memory_get_bios_ptr(),
                                              s_kb_lo, s_kb_rom_off, body.body_start, body.body_end,
                                              &kbless_patch_skips);
    if (differs) {
        kbless_state[index] = 2;
        ++kbless_mismatches;
        return 0;
    }
    kbless_state[index] = 1;
    ++kbless_native_hits;
    return 1;
}

bool bytes_differ(const uint8_t *ram, const uint8_t *rom, uint32_t lo, uint32_t rom_off, uint32_t start,
                  uint32_t end)
{
    return start < end && std::memcmp(ram + start, rom + rom_off + (start - lo), end - start) != 0;
}

uint32_t count_verdicts(uint8_t verdict)
{
    const uint32_t n = psx_bios_kernel_body_count < PSX_KBLESS_MAX_BODIES ? psx_bios_kernel_body_count
                                                                           : PSX_KBLESS_MAX_BODIES;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i)
        count += kbless_state[i] == verdict;
    return count;
}

} // namespace

extern "C" {

// ---- Queries ----

int dirty_ram_is_dirty(uint32_t guest_address)
{
    uint32_t p = guest_address & kPhysMask;
    if (p <= kRamWindowEnd)
        p &= g_psx_ram_mask;
    if (p >= g_psx_ram_size)
        return 0;
    if (force_interp() && p >= kKernelAreaEnd)
        return 1;
    if (shell_window_interp() && p >= kShellWindowLo && p < kShellWindowHi)
        return 1;
    if (p < g_overlay_region_floor && (p < kKernelAreaEnd || p >= g_text_image_lo))
        return page_bit(dirty_ram_bitmap, page_of(p));
    return 1;
}

int dirty_ram_text_native_ok(uint32_t phys)
{
    if (force_interp() && phys >= kKernelAreaEnd)
        return 0;
    if (!text_ref_covers(phys))
        return !dirty_ram_is_dirty(phys);
    const uint32_t page = page_of(phys);
    if (page_bit(text_diverged_bitmap, page))
        return block_dispatch();
    if (!text_page_needs_compare(page))
        return 1;
    const uint32_t left = text_ref_hi - phys;
    if (ram_equals_ref(phys, left < kTextCompareBytes ? left : kTextCompareBytes))
        return 1;
    text_diverged_bitmap[page >> 5] |= page_mask(page);
    ++g_text_diverged_pages;
    return block_dispatch();
}

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count)
{
    if (count == 0 || !ranges || !text_ref_image || force_interp())
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!text_range_native_ok(ranges[i]))
            return 0;
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange *ranges, uint32_t count)
{
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

int psx_kernel_bless_dispatchable(uint32_t kernel_ram_address)
{
    if (kbless_enabled < 0)
        kernel_bless_init();
    if (kbless_enabled == 0 || kernel_ram_address - s_kb_lo >= s_kb_span)
        return 0;
    const int32_t index = find_kernel_body(kernel_ram_address);
    if (index < 0)
        return 0;
    switch (kbless_state[index]) {
    case 2:
        return 0;
    case 1:
        ++kbless_native_hits;
        return 1;
    default:
        return verify_kernel_body(static_cast<uint32_t>(index));
    }
}

int psx_kernel_patch_range_ends_at(uint32_t ram_address)
{
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, ram_address);
}

// ---- Store notes ----

void dirty_ram_mark_kernel_write(uint32_t phys)
{
    if (phys >= kKernelAreaEnd)
        return;
    if (phys < g_psx_ram_size && !page_bit(dirty_ram_bitmap, page_of(phys))) {
        dirty_ram_bitmap[0] |= page_mask(page_of(phys));
        ++g_dirty_ram_code_gen;
    }
    if (kbless_enabled != 1 || phys - s_kb_lo >= s_kb_span || !kernel_bodies_usable())
        return;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
        const PsxKernelBody &body = psx_bios_kernel_bodies[i];
        if (phys >= body.body_start && phys < body.body_end)
            drop_verdict(i);
    }
}

uint32_t text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size)
{
    if (!text_ref_image || phys < text_ref_lo || phys + size > text_ref_hi)
        return 0;
    const uint8_t *ref = ref_at(phys);
    for (uint32_t i = 0; i < size; ++i) {
        if (static_cast<uint8_t>(value >> (8 * i)) != ref[i]) {
            const uint32_t page = page_of(phys);
            text_modified_bitmap[page >> 5] |= page_mask(page);
            return page_mask(page);
        }
    }
    return 0;
}

void overlay_watch_note_write(uint32_t phys, uint32_t size)
{
    const uint32_t page = page_of(phys);
    if (page >= page_of(g_psx_ram_size))
        return;
    if (page_bit(g_dirty_ram_exec_page_bitmap, page))
        interp_cache_drop_page(page);
    if (page_bit(overlay_watch_bitmap, page)) {
        ++overlay_page_gen[page];
        g_psx_overlay.loader_code_write();
        g_psx_overlay.loader_write_check(phys, size);
    }
}

// ---- Range operations ----

void dirty_ram_mark_executable_range(uint32_t phys, uint32_t len)
{
    if (!range_in_ram(phys, len))
        return;
    kernel_bless_range_written(phys, len);
    set_page_bits(dirty_ram_bitmap, page_of(phys), last_page_of_range(phys, len));
    ++g_dirty_ram_code_gen;
}

void psx_kernel_bless_note_range(uint32_t phys, uint32_t len)
{
    kernel_bless_range_written(phys, len);
}

void dirty_ram_clear_image_baseline(void)
{
    const uint32_t floor = g_overlay_region_floor;
    if (floor <= kKernelAreaEnd)
        return;
    const uint32_t lo = g_text_image_lo < kKernelAreaEnd ? kKernelAreaEnd : g_text_image_lo;
    const uint32_t hi = floor < g_psx_ram_size ? floor : g_psx_ram_size;
    if (lo < hi)
        clear_page_bits(dirty_ram_bitmap, page_of(lo), page_of(hi - 1u));
}

void dirty_ram_register_text_image(uint32_t phys, const uint8_t *data, uint32_t size)
{
    if (!data || size == 0 || phys >= g_psx_ram_size)
        return;
    const uint32_t room = g_psx_ram_size - phys;
    // Blessing writes accepted code into the reference, so the caller's
    // buffer is taken as writable.
    text_ref_image = const_cast<uint8_t *>(data);
    text_ref_lo = phys;
    text_ref_hi = phys + (size < room ? size : room);
    clear_text_divergence();
    clear_text_counters();
}

int dirty_ram_text_image_registered(void)
{
    return text_ref_image != nullptr;
}

void dirty_ram_text_bless(uint32_t phys, const uint8_t *src, uint32_t len)
{
    if (len == 0 || !src || !text_ref_image)
        return;
    const uint32_t end = len > 0xFFFFFFFFu - phys ? 0xFFFFFFFFu : phys + len;
    const uint32_t lo = phys > text_ref_lo ? phys : text_ref_lo;
    const uint32_t hi = end < text_ref_hi ? end : text_ref_hi;
    if (lo >= hi)
        return;
    const uint8_t *fresh = src + (lo - phys);
    uint8_t *ref = text_ref_image + (lo - text_ref_lo);
    if (std::memcmp(fresh, ref, hi - lo) == 0)
        return;
    std::memcpy(ref, fresh, hi - lo);
    clear_page_bits(text_diverged_bitmap, page_of(lo), page_of(hi - 1u));
}

void overlay_watch_set_range(uint32_t phys, uint32_t len)
{
    if (range_in_ram(phys, len))
        set_page_bits(overlay_watch_bitmap, page_of(phys), last_page_of_range(phys, len));
}

void overlay_watch_clear_range(uint32_t phys, uint32_t len)
{
    if (range_in_ram(phys, len))
        clear_page_bits(overlay_watch_bitmap, page_of(phys), last_page_of_range(phys, len));
}

uint32_t overlay_watch_pagegen_sum(uint32_t phys, uint32_t len)
{
    if (!range_in_ram(phys, len))
        return 0;
    uint32_t sum = 0;
    const uint32_t last = last_page_of_range(phys, len);
    for (uint32_t page = page_of(phys); page <= last; ++page)
        sum += overlay_page_gen[page];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void)
{
    for (uint32_t &gen : overlay_page_gen)
        ++gen;
    g_psx_overlay.loader_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    g_psx_overlay.loader_resync_after_restore();
}

void dirty_ram_set_bitmap_words(const uint32_t *src, uint32_t n)
{
    clear_bitmap(dirty_ram_bitmap);
    const uint32_t active = dirty_ram_get_bitmap_word_count();
    if (src)
        std::memcpy(dirty_ram_bitmap, src, (n < active ? n : active) * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
}

const uint32_t *dirty_ram_get_bitmap(void)
{
    return dirty_ram_bitmap;
}

uint32_t dirty_ram_get_bitmap_word(uint32_t index)
{
    return index < PSX_CODE_PAGE_WORDS ? dirty_ram_bitmap[index] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count(void)
{
    return (page_of(g_psx_ram_size) + 31u) >> 5;
}

void dirty_ram_reset_for_boot(void)
{
    clear_bitmap(dirty_ram_bitmap);
    clear_bitmap(text_modified_bitmap);
    clear_bitmap(text_diverged_bitmap);
    g_text_diverged_pages = 0;
    clear_bitmap(overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    interp_cache_drop_all();
    ++g_dirty_ram_code_gen;
}

void dirty_ram_text_guard_resync_after_restore(void)
{
    clear_bitmap(text_modified_bitmap);
    clear_bitmap(text_diverged_bitmap);
    g_text_diverged_pages = 0;
    mark_modified_text_pages();
}

void psx_kernel_bless_resync_after_restore(void)
{
    std::memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_reset_for_boot(void)
{
    kbless_enabled = -1;
    s_kb_lo = 0;
    s_kb_span = 0;
    s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t n, const uint8_t *ram,
                         const uint8_t *rom, uint32_t lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t *skips)
{
    if (start >= end)
        return 0;
    uint32_t pos = start;
    for (uint32_t i = 0; ranges && i < n; ++i) {
        const PsxKernelPatchRange &range = ranges[i];
        if (pos >= range.hi)
            continue;
        if (range.lo >= end)
            break;
        if (bytes_differ(ram, rom, lo, rom_off, pos, range.lo))
            return 1;
        if (skips)
            ++*skips;
        pos = range.hi < end ? range.hi : end;
    }
    return bytes_differ(ram, rom, lo, rom_off, pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t n, uint32_t x)
{
    for (uint32_t i = 0; ranges && i < n; ++i)
        if (ranges[i].hi == x)
            return 1;
    return 0;
}

// ---- Statistics ----

uint64_t dirty_ram_text_native_blocked(void)
{
    return g_text_native_blocked;
}

uint32_t dirty_ram_text_diverged_pages(void)
{
    return g_text_diverged_pages;
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index)
{
    return index < PSX_CODE_PAGE_WORDS ? text_modified_bitmap[index] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index)
{
    return index < PSX_CODE_PAGE_WORDS ? text_diverged_bitmap[index] : 0;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, uint32_t record[5])
{
    if (count)
        *count = g_text_exact_mismatches;
    if (!record)
        return;
    record[0] = g_text_exact_last_range_lo;
    record[1] = g_text_exact_last_range_len;
    record[2] = g_text_exact_last_mismatch;
    record[3] = g_text_exact_last_live;
    record[4] = g_text_exact_last_ref;
}

void psx_kernel_bless_stats(uint64_t out[8])
{
    out[0] = psx_bios_kernel_body_count;
    out[1] = count_verdicts(1);
    out[2] = count_verdicts(2);
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
    out[6] = s_kb_pr_n;
    out[7] = kbless_patch_skips;
}

uint32_t dirty_ram_ram_index(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < 0x800000u ? phys & g_psx_ram_mask : phys;
}
}
