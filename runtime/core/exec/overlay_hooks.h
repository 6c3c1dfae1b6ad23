// What the console asks of the overlay subsystem, which sits above it: the
// RAM-code path that runs guest code without a valid compiled body (the
// interpreter and native overlays), the overlay loader's watch of code pages,
// the lockstep verifier and data-shard recorder that observe the bus, overlay
// capture of CD-ROM DMA blocks and the segment-miss ledger. Start-up fills
// the table (psx_console_wire); until then RAM code is not run and nothing is
// observed.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
typedef struct PsxOverlayHooks {
    // ---- RAM-code path ----
    // Runs guest code at pc that the BIOS table cannot (see dirty_ram_dispatch);
    // non-zero when it ran something.
    int (*dispatch_ram_code)(CPUState *cpu, uint32_t pc, uint32_t ret);
    // Runs code at an address that nothing else runs (a gap in the
    // translation); non-zero when it ran, with cpu->pc the continuation.
    int (*run_untranslated)(CPUState *cpu, uint32_t pc);
    void (*discard_load_delay)(void);
    void (*resync_after_restore)(void);
    void (*segment_miss_record)(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, int kind);

    // ---- Overlay loader ----
    void (*loader_code_write)(void);
    void (*loader_write_check)(uint32_t phys, uint32_t size);
    void (*loader_resync_after_restore)(void);
    void (*loader_scheduler_escape_fixup)(void);
    void (*loader_escape_fixup)(uint64_t setjmp_epoch);
    int (*loader_thread_switch_bail)(void);
    // The runtime callback table native code built apart from the program
    // receives (null while there is none).
    const void *(*loader_callbacks)(void);

    // ---- Precise slices ----
    // Non-zero while a precise slice runs a block instruction by instruction.
    int (*precise_mode_active)(void);

    // ---- Lockstep verifier and data shards ----
    uint32_t (*lockstep_read)(uint32_t address, uint32_t size, uint32_t value);
    void (*lockstep_write)(uint32_t address, uint32_t size, uint32_t value);
    void (*lockstep_unreplayable)(void);
    void (*lockstep_exception_entry)(void);
    void (*shard_read)(uint32_t address, uint32_t size);
    void (*shard_write)(uint32_t address, uint32_t size);
    void (*shard_dma_write)(void);
    void (*shard_thread_switch)(void);

    // ---- Overlay capture of CD-ROM DMA blocks ----
    void (*capture_before_dma)(uint32_t address, uint32_t length);
    void (*capture_on_dma)(uint32_t address, uint32_t length, const uint8_t *bytes);
} PsxOverlayHooks;

extern PsxOverlayHooks g_psx_overlay;

// Puts every non-null entry of hooks into the table; null restores the
// answers of an absent overlay subsystem.
void psx_overlay_hooks_install(const PsxOverlayHooks *hooks);
}
