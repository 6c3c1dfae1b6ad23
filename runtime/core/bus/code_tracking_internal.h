// RAM code tracking's module state and statistics (code_tracking.h has the
// model). Nothing outside the bus includes this except its tests.
#pragma once
#include "code_tracking.h"

#include <stdint.h>

// The reference bytes of [lo, hi), or no image.
struct TextReference {
    uint8_t *image;
    uint32_t lo;
    uint32_t hi;
};

struct TextGuard {
    TextReference ref;
    uint32_t modified_bitmap[PSX_CODE_PAGE_WORDS]; // pages whose RAM may differ from the reference
    uint32_t diverged_bitmap[PSX_CODE_PAGE_WORDS]; // pages found to differ, refused until blessed
};

// Kernel bless: the window and patch ranges taken from the active BIOS on
// the first dispatch after a reset, and a verdict per kernel body.
// Which 16-byte granules of the kernel area [0, 0x10000) some kernel body
// overlaps, made from the body table it names: a kernel store elsewhere
// (the exception stack, the kernel's variables) looks at no body.
#define PSX_KBLESS_COVER_GRANULE_SHIFT 4u
#define PSX_KBLESS_COVER_WORDS (0x10000u >> PSX_KBLESS_COVER_GRANULE_SHIFT >> 5)
struct KernelBodyCover {
    const PsxKernelBody *bodies;
    uint32_t count;
    uint32_t bits[PSX_KBLESS_COVER_WORDS];
};

struct KernelBless {
    int enabled; // -1 not initialised, 0 off, 1 on
    uint32_t ram_lo;
    uint32_t span;
    uint32_t rom_off;
    const PsxKernelPatchRange *patch_ranges;
    uint32_t patch_range_count;
    uint8_t verdicts[PSX_KBLESS_MAX_BODIES]; // 0 unchecked, 1 native, 2 refused
    KernelBodyCover cover;
};

struct OverlayWatch {
    uint32_t bitmap[PSX_CODE_PAGE_WORDS];
    uint32_t page_gen[PSX_CODE_PAGE_COUNT]; // write generation per page
};

struct CodeTrackingState {
    uint32_t dirty_bitmap[PSX_CODE_PAGE_WORDS];
    TextGuard text;
    KernelBless kbless;
    OverlayWatch overlay_watch;
};

constexpr KernelBless kernel_bless_power_on_state()
{
    KernelBless k{};
    k.enabled = -1;
    return k;
}

// No dirty page, no text image, kernel bless not yet initialised.
constexpr CodeTrackingState code_tracking_power_on_state()
{
    CodeTrackingState s{};
    s.kbless = kernel_bless_power_on_state();
    return s;
}

// The last code range refused against the text image: its guest start and
// length, and the address, RAM byte and reference byte of its first
// difference.
struct TextMismatchRecord {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t address;
    uint32_t live;
    uint32_t ref;
};

struct KernelBlessStats {
    uint64_t verifies;
    uint64_t mismatches;
    uint64_t native_hits;
    uint64_t invalidations;
    uint64_t patch_skips;
};

struct CodeTrackingStats {
    uint64_t text_native_blocked;  // dispatches refused by the text guard
    uint32_t text_diverged_pages;  // pages marked diverged since the last reset
    uint64_t text_exact_mismatches;
    TextMismatchRecord text_last_mismatch;
    KernelBlessStats kbless;
};

extern CodeTrackingState g_code_tracking;
extern CodeTrackingStats g_code_tracking_stats;
