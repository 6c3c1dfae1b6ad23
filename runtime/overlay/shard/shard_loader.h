// The native overlay shard loader as start-up, the debug server and tests
// drive it. (The dispatch entry points the interpreter path calls are in
// overlay/overlay_loader.h.)
#pragma once
#include <stdint.h>

extern "C" {
// Scans the shard cache "<root>/<game>/<tier>/<arch>/cg18_<identity>_gc<hash>_f0",
// loads BIOS-resident shards, reads the switches and activates the loader.
void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash);
// Back to the inactive loader: every library unloaded, every table empty.
void overlay_loader_shutdown(void);
int overlay_loader_active(void);
void overlay_loader_rescan(void);
const char *overlay_loader_last_msg(void);
uint32_t overlay_loader_codegen_hash(void);
const char *overlay_loader_arch_abi(void);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_native_blocked(uint32_t address);

// What the dispatcher has done, for tests and diagnostics.
typedef struct PsxOverlayLoaderCounts {
    uint64_t disp_native, disp_interp, would_run_native, segment_native, segment_alias_interp;
    uint32_t rehashes, revalidations, invalidations;
    uint64_t bad_entry_count, block_hits, ci_enter, ci_skip_supp;
    uint32_t irq_rate_limit;
    int32_t candidates, libraries, cache_rows;
} PsxOverlayLoaderCounts;
void overlay_loader_counts(PsxOverlayLoaderCounts *out);
}
