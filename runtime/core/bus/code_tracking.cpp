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

#include "code_tracking_internal.h"
#include "interp_cache.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_memory.h"
#include "core/base/fatal.h"
#include "core/base/psx_env.h"
#include "core/exec/dispatch.h"
#include "core/exec/overlay_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CodeTrackingState g_code_tracking = code_tracking_power_on_state();
CodeTrackingStats g_code_tracking_stats;

extern "C" {
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_overlay_region_floor = 0x98000u;
uint32_t g_text_image_lo = 0x10000u;
uint64_t g_dirty_ram_text_writes = 0;
uint64_t g_dirty_ram_text_refusals_kept = 0;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamWindowEnd = 0x7FFFFFu;
constexpr uint32_t kKernelAreaEnd = 0x10000u;     // guest stores below here mark pages dirty
constexpr uint32_t kShellWindowLo = 0x30000u;
constexpr uint32_t kShellWindowHi = 0x5B000u;
constexpr uint32_t kTextCompareBytes = 256u;       // bytes one text dispatch check compares
constexpr uint32_t kPageBytes = 1u << PSX_CODE_PAGE_SHIFT;

// Dirty bits set or replaced: the interpreter caches and the direct calls'
// approvals look again.
void note_code_change()
{
    ++g_dirty_ram_code_gen;
    psx_direct_calls_recheck();
}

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

// Sets the bits of pages first to last; true when one was clear.
bool set_page_bits(uint32_t *bitmap, uint32_t first, uint32_t last)
{
    bool changed = false;
    for (uint32_t page = first; page <= last; ++page) {
        changed = changed || !(bitmap[page >> 5] & page_mask(page));
        bitmap[page >> 5] |= page_mask(page);
    }
    return changed;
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

// The word bitmaps are large and mostly never written: zeroed by page.
void interp_cache_drop_all()
{
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    memory_zero_block(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    memory_zero_block(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memory_zero_block(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap);
}

// ---- Text guard ----

uint8_t *ram_at(uint32_t phys)
{
    return memory_get_ram_ptr() + phys;
}

const uint8_t *ref_at(uint32_t phys)
{
    const TextReference &ref = g_code_tracking.text.ref;
    return ref.image + (phys - ref.lo);
}


bool ram_equals_ref(uint32_t phys, uint32_t len)
{
    return std::memcmp(ram_at(phys), ref_at(phys), len) == 0;
}

bool text_page_needs_compare(uint32_t page)
{
    return page_bit(g_code_tracking.text.modified_bitmap, page) || dirty_ram_is_dirty(page << PSX_CODE_PAGE_SHIFT);
}

int block_dispatch()
{
    ++g_code_tracking_stats.text_native_blocked;
    return 0;
}

void clear_text_divergence()
{
    clear_bitmap(g_code_tracking.text.modified_bitmap);
    clear_bitmap(g_code_tracking.text.diverged_bitmap);
    g_code_tracking_stats.text_diverged_pages = 0;
}

void clear_text_counters()
{
    CodeTrackingStats &stats = g_code_tracking_stats;
    stats.text_native_blocked = 0;
    g_dirty_ram_text_refusals_kept = 0;
    stats.text_exact_mismatches = 0;
    stats.text_last_mismatch = TextMismatchRecord{};
}

// Records a range that refused native dispatch: its guest start and length,
// and the guest address, RAM byte and reference byte of its first difference.
void record_range_mismatch(const PsxGameCodeRange &range, uint32_t pos)
{
    uint32_t i = 0;
    while (i + 1 < range.byte_len && ram_at(pos)[i] == ref_at(pos)[i])
        ++i;
    ++g_code_tracking_stats.text_exact_mismatches;
    g_code_tracking_stats.text_last_mismatch = {range.start, range.byte_len, range.start + i, ram_at(pos)[i],
                                                ref_at(pos)[i]};
}

// 1 pass, 0 refuse: one code range checked against the reference.
int text_range_native_ok(const PsxGameCodeRange &range)
{
    const TextReference &ref = g_code_tracking.text.ref;
    const uint32_t pos = range.start & kPhysMask;
    const uint32_t len = range.byte_len;
    if (len == 0 || pos < ref.lo || pos >= ref.hi || ref.hi - pos < len)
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
    const TextReference &ref = g_code_tracking.text.ref;
    if (!ref.image)
        return;
    const uint32_t hi = ref.hi < g_psx_ram_size ? ref.hi : g_psx_ram_size;
    for (uint32_t lo = ref.lo; lo < hi;) {
        const uint32_t page_end = (page_of(lo) + 1u) << PSX_CODE_PAGE_SHIFT;
        const uint32_t end = page_end < hi ? page_end : hi;
        if (!ram_equals_ref(lo, end - lo))
            g_code_tracking.text.modified_bitmap[page_of(lo) >> 5] |= page_mask(page_of(lo));
        lo = end;
    }
    psx_direct_calls_recheck();
}

// ---- Kernel bless ----

bool kernel_bodies_usable()
{
    return psx_bios_kernel_bodies && psx_bios_kernel_body_count >= 1 &&
           psx_bios_kernel_body_count <= PSX_KBLESS_MAX_BODIES;
}

void drop_verdict(uint32_t index)
{
    if (g_code_tracking.kbless.verdicts[index] == 0)
        return;
    g_code_tracking.kbless.verdicts[index] = 0;
    ++g_code_tracking_stats.kbless.invalidations;
}

void drop_all_verdicts_counted()
{
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i)
        drop_verdict(i);
}

bool overlaps_kernel_window(uint32_t phys, uint32_t len)
{
    const KernelBless &kb = g_code_tracking.kbless;
    const uint32_t end = len > 0xFFFFFFFFu - phys ? 0xFFFFFFFFu : phys + len;
    return phys < kb.ram_lo + kb.span && end > kb.ram_lo;
}

// Drops every verdict when [phys, phys + len) may have rewritten kernel code.
void kernel_bless_range_written(uint32_t phys, uint32_t len)
{
    if (len == 0 || g_code_tracking.kbless.enabled != 1 || !kernel_bodies_usable())
        return;
    if (overlaps_kernel_window(phys, len))
        drop_all_verdicts_counted();
}

[[noreturn]] void kernel_window_exceeds_rom()
{
    const KernelBless &kb = g_code_tracking.kbless;
    psx_fatal_exit("FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM", kb.rom_off, kb.span,
                   PSX_BIOS_BYTES);
}

// Takes the window and patch ranges from the active BIOS on the first
// dispatch after a reset.
void kernel_bless_init()
{
    KernelBless &kb = g_code_tracking.kbless;
    kb.enabled = kernel_bless_wanted() && psx_bios_kernel_body_count <= PSX_KBLESS_MAX_BODIES;
    kb.ram_lo = psx_bios_image.kbless_ram_lo;
    kb.span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    kb.rom_off = psx_bios_image.kbless_rom_off;
    kb.patch_ranges = psx_bios_kernel_patch_ranges;
    kb.patch_range_count = kb.patch_ranges ? psx_bios_kernel_patch_range_count : 0;
    if (!kernel_patch_ranges_wanted())
        kb.patch_range_count = 0;
    if (kb.span == 0) {
        kb.enabled = 0;
        return;
    }
    if (uint64_t{kb.rom_off} + kb.span > PSX_BIOS_BYTES)
        kernel_window_exceeds_rom();
}

// ---- The granules kernel bodies cover ----
uint32_t cover_granule(uint32_t phys)
{
    return phys >> PSX_KBLESS_COVER_GRANULE_SHIFT;
}

// Made afresh from the active body table; bodies are clipped to the kernel
// area.
void kernel_body_cover_build(KernelBodyCover &cover)
{
    cover = KernelBodyCover{psx_bios_kernel_bodies, psx_bios_kernel_body_count, {}};
    for (uint32_t i = 0; i < cover.count; ++i) {
        const uint32_t start = cover.bodies[i].body_start, end = std::min(cover.bodies[i].body_end, kKernelAreaEnd);
        if (start >= end)
            continue;
        for (uint32_t g = cover_granule(start); g <= cover_granule(end - 1); ++g)
            cover.bits[g >> 5] |= 1u << (g & 31u);
    }
}

// Whether some body of the active table may hold kernel-area address phys.
bool kernel_body_covers(KernelBodyCover &cover, uint32_t phys)
{
    if (cover.bodies != psx_bios_kernel_bodies || cover.count != psx_bios_kernel_body_count)
        kernel_body_cover_build(cover);
    const uint32_t g = cover_granule(phys);
    return (cover.bits[g >> 5] >> (g & 31u)) & 1u;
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
    const KernelBless &kb = g_code_tracking.kbless;
    return body.body_start >= kb.ram_lo && body.body_end >= body.body_start && body.body_end - kb.ram_lo <= kb.span;
}

// Compares one body with the ROM copy and records the verdict.
int verify_kernel_body(uint32_t index)
{
    const PsxKernelBody &body = psx_bios_kernel_bodies[index];
    KernelBless &kb = g_code_tracking.kbless;
    KernelBlessStats &stats = g_code_tracking_stats.kbless;
    ++stats.verifies;
    // A body reaching outside the window has no ROM copy to compare with.
    const bool differs = !body_inside_window(body) ||
                         psx_kernel_patch_cmp(kb.patch_ranges, kb.patch_range_count, memory_get_ram_ptr(),
                                              memory_get_bios_ptr(), kb.ram_lo, kb.rom_off, body.body_start,
                                              body.body_end, &stats.patch_skips);
    if (differs) {
        kb.verdicts[index] = 2;
        ++stats.mismatches;
        return 0;
    }
    kb.verdicts[index] = 1;
    ++stats.native_hits;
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
        count += g_code_tracking.kbless.verdicts[i] == verdict;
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
        return page_bit(g_code_tracking.dirty_bitmap, page_of(p));
    return 1;
}

int dirty_ram_text_native_ok(uint32_t phys)
{
    if (force_interp() && phys >= kKernelAreaEnd)
        return 0;
    if (!dirty_ram_text_image_covers(phys))
        return !dirty_ram_is_dirty(phys);
    const uint32_t page = page_of(phys);
    if (page_bit(g_code_tracking.text.diverged_bitmap, page))
        return block_dispatch();
    if (!text_page_needs_compare(page))
        return 1;
    const uint32_t left = g_code_tracking.text.ref.hi - phys;
    if (ram_equals_ref(phys, left < kTextCompareBytes ? left : kTextCompareBytes))
        return 1;
    g_code_tracking.text.diverged_bitmap[page >> 5] |= page_mask(page);
    ++g_code_tracking_stats.text_diverged_pages;
    return block_dispatch();
}

int dirty_ram_text_native_possible(void)
{
    return g_code_tracking.text.ref.image && !force_interp();
}

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count)
{
    if (count == 0 || !ranges || !dirty_ram_text_native_possible())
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
    const KernelBless &kb = g_code_tracking.kbless;
    if (kb.enabled < 0)
        kernel_bless_init();
    if (kb.enabled == 0 || kernel_ram_address - kb.ram_lo >= kb.span)
        return 0;
    const int32_t index = find_kernel_body(kernel_ram_address);
    if (index < 0)
        return 0;
    switch (kb.verdicts[index]) {
    case 2:
        return 0;
    case 1:
        ++g_code_tracking_stats.kbless.native_hits;
        return 1;
    default:
        return verify_kernel_body(static_cast<uint32_t>(index));
    }
}

int psx_kernel_patch_range_ends_at(uint32_t ram_address)
{
    const KernelBless &kb = g_code_tracking.kbless;
    return psx_kernel_patch_ends_at(kb.patch_ranges, kb.patch_range_count, ram_address);
}

// ---- Store notes ----

void dirty_ram_mark_kernel_write(uint32_t phys)
{
    if (phys >= kKernelAreaEnd)
        return;
    uint32_t *dirty = g_code_tracking.dirty_bitmap;
    if (phys < g_psx_ram_size && !page_bit(dirty, page_of(phys))) {
        dirty[0] |= page_mask(page_of(phys));
        note_code_change();
    }
    KernelBless &kb = g_code_tracking.kbless;
    if (kb.enabled != 1 || phys - kb.ram_lo >= kb.span || !kernel_bodies_usable())
        return;
    if (!kernel_body_covers(kb.cover, phys))
        return;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
        const PsxKernelBody &body = psx_bios_kernel_bodies[i];
        if (phys >= body.body_start && phys < body.body_end)
            drop_verdict(i);
    }
}

uint32_t text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size)
{
    const TextReference &text_ref = g_code_tracking.text.ref;
    if (!text_ref.image || phys < text_ref.lo || phys + size > text_ref.hi)
        return 0;
    const uint8_t *ref = ref_at(phys);
    const uint32_t page = page_of(phys);
    for (uint32_t i = 0; i < size; ++i) {
        if (static_cast<uint8_t>(value >> (8 * i)) != ref[i]) {
            g_code_tracking.text.modified_bitmap[page >> 5] |= page_mask(page);
            psx_direct_calls_recheck(); // the text differs from the translated image here
            return page_mask(page);
        }
    }
    if (text_page_needs_compare(page))
        ++g_dirty_ram_text_writes;
    return 0;
}

void overlay_watch_note_write(uint32_t phys, uint32_t size)
{
    const uint32_t page = page_of(phys);
    if (page >= page_of(g_psx_ram_size))
        return;
    if (page_bit(g_dirty_ram_exec_page_bitmap, page))
        interp_cache_drop_page(page);
    OverlayWatch &watch = g_code_tracking.overlay_watch;
    if (page_bit(watch.bitmap, page)) {
        ++watch.page_gen[page];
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
    set_page_bits(g_code_tracking.dirty_bitmap, page_of(phys), last_page_of_range(phys, len));
    note_code_change();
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
    if (lo < hi) {
        clear_page_bits(g_code_tracking.dirty_bitmap, page_of(lo), page_of(hi - 1u));
        note_code_change();
    }
}

void dirty_ram_register_text_image(uint32_t phys, const uint8_t *data, uint32_t size)
{
    if (!data || size == 0 || phys >= g_psx_ram_size)
        return;
    const uint32_t room = g_psx_ram_size - phys;
    // Blessing writes accepted code into the reference, so the caller's
    // buffer is taken as writable.
    g_code_tracking.text.ref = {const_cast<uint8_t *>(data), phys, phys + (size < room ? size : room)};
    memory_store_pages_watch_all();
    clear_text_divergence();
    clear_text_counters();
    psx_direct_calls_recheck();
}

void dirty_ram_forget_text_image(void)
{
    g_code_tracking.text.ref = TextReference{};
    clear_text_divergence();
    clear_text_counters();
}

int dirty_ram_text_image_registered(void)
{
    return g_code_tracking.text.ref.image != nullptr;
}

int dirty_ram_text_image_covers(uint32_t phys)
{
    const TextReference &ref = g_code_tracking.text.ref;
    return ref.image && phys >= ref.lo && phys < ref.hi;
}

void dirty_ram_text_bless(uint32_t phys, const uint8_t *src, uint32_t len)
{
    const TextReference &text_ref = g_code_tracking.text.ref;
    if (len == 0 || !src || !text_ref.image)
        return;
    const uint32_t end = len > 0xFFFFFFFFu - phys ? 0xFFFFFFFFu : phys + len;
    const uint32_t lo = phys > text_ref.lo ? phys : text_ref.lo;
    const uint32_t hi = end < text_ref.hi ? end : text_ref.hi;
    if (lo >= hi)
        return;
    const uint8_t *fresh = src + (lo - phys);
    uint8_t *ref = text_ref.image + (lo - text_ref.lo);
    if (std::memcmp(fresh, ref, hi - lo) == 0)
        return;
    std::memcpy(ref, fresh, hi - lo);
    clear_page_bits(g_code_tracking.text.diverged_bitmap, page_of(lo), page_of(hi - 1u));
    psx_direct_calls_recheck();
}

void overlay_watch_set_range(uint32_t phys, uint32_t len)
{
    if (!range_in_ram(phys, len))
        return;
    // The store map lets no store into a watched page go straight in, so
    // it changes only when a page becomes watched.
    if (set_page_bits(g_code_tracking.overlay_watch.bitmap, page_of(phys), last_page_of_range(phys, len)))
        memory_store_pages_watch_all();
}

int code_tracking_page_watched(uint32_t page)
{
    const TextReference &ref = g_code_tracking.text.ref;
    const uint32_t lo = page << PSX_CODE_PAGE_SHIFT;
    if (lo < kKernelAreaEnd || (ref.image && lo < ref.hi && lo + kPageBytes > ref.lo))
        return 1;
    return page_bit(g_dirty_ram_exec_page_bitmap, page) || page_bit(g_code_tracking.overlay_watch.bitmap, page);
}

void overlay_watch_clear_range(uint32_t phys, uint32_t len)
{
    if (range_in_ram(phys, len))
        clear_page_bits(g_code_tracking.overlay_watch.bitmap, page_of(phys), last_page_of_range(phys, len));
}

uint32_t overlay_watch_pagegen_sum(uint32_t phys, uint32_t len)
{
    if (!range_in_ram(phys, len))
        return 0;
    uint32_t sum = 0;
    const uint32_t last = last_page_of_range(phys, len);
    for (uint32_t page = page_of(phys); page <= last; ++page)
        sum += g_code_tracking.overlay_watch.page_gen[page];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void)
{
    for (uint32_t &gen : g_code_tracking.overlay_watch.page_gen)
        ++gen;
    g_psx_overlay.loader_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    g_psx_overlay.loader_resync_after_restore();
}

void dirty_ram_set_bitmap_words(const uint32_t *src, uint32_t n)
{
    clear_bitmap(g_code_tracking.dirty_bitmap);
    const uint32_t active = dirty_ram_get_bitmap_word_count();
    if (src)
        std::memcpy(g_code_tracking.dirty_bitmap, src, (n < active ? n : active) * sizeof(uint32_t));
    note_code_change();
}

const uint32_t *dirty_ram_get_bitmap(void)
{
    return g_code_tracking.dirty_bitmap;
}

uint32_t dirty_ram_get_bitmap_word(uint32_t index)
{
    return index < PSX_CODE_PAGE_WORDS ? g_code_tracking.dirty_bitmap[index] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count(void)
{
    return (page_of(g_psx_ram_size) + 31u) >> 5;
}

void dirty_ram_reset_for_boot(void)
{
    clear_bitmap(g_code_tracking.dirty_bitmap);
    clear_text_divergence();
    g_code_tracking.overlay_watch = OverlayWatch{};
    memory_store_pages_watch_all();
    interp_cache_drop_all();
    note_code_change();
}

void dirty_ram_text_guard_resync_after_restore(void)
{
    clear_text_divergence();
    mark_modified_text_pages();
}

void psx_kernel_bless_resync_after_restore(void)
{
    std::memset(g_code_tracking.kbless.verdicts, 0, sizeof g_code_tracking.kbless.verdicts);
}

void psx_kernel_bless_reset_for_boot(void)
{
    g_code_tracking.kbless = kernel_bless_power_on_state();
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
    return g_code_tracking_stats.text_native_blocked + g_dirty_ram_text_refusals_kept;
}

uint32_t dirty_ram_text_diverged_pages(void)
{
    return g_code_tracking_stats.text_diverged_pages;
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index)
{
    return index < PSX_CODE_PAGE_WORDS ? g_code_tracking.text.modified_bitmap[index] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index)
{
    return index < PSX_CODE_PAGE_WORDS ? g_code_tracking.text.diverged_bitmap[index] : 0;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, uint32_t record[5])
{
    if (count)
        *count = g_code_tracking_stats.text_exact_mismatches;
    if (!record)
        return;
    const TextMismatchRecord &last = g_code_tracking_stats.text_last_mismatch;
    record[0] = last.range_lo;
    record[1] = last.range_len;
    record[2] = last.address;
    record[3] = last.live;
    record[4] = last.ref;
}

void psx_kernel_bless_stats(uint64_t out[8])
{
    const KernelBlessStats &stats = g_code_tracking_stats.kbless;
    out[0] = psx_bios_kernel_body_count;
    out[1] = count_verdicts(1);
    out[2] = count_verdicts(2);
    out[3] = stats.native_hits;
    out[4] = stats.verifies;
    out[5] = stats.invalidations;
    out[6] = g_code_tracking.kbless.patch_range_count;
    out[7] = stats.patch_skips;
}
}
