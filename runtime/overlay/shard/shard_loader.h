// The native overlay shard loader as start-up, the debug server and tests
// drive it. (The dispatch entry points the interpreter path calls are in
// overlay/overlay_loader.h.)
#pragma once
#include "overlay/overlay_loader.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

extern "C" {
// overlay_loader_init scans the shard cache
// "<root>/<game>/<tier>/<arch>/cg18_<identity>_gc<hash>_f0", loads
// BIOS-resident shards, reads the switches and activates the loader.
// Back to the inactive loader: every library unloaded, every table empty.
void overlay_loader_shutdown(void);
int overlay_loader_active(void);
void overlay_loader_rescan(void);
const char *overlay_loader_last_msg(void);
uint32_t overlay_loader_codegen_hash(void);
const char *overlay_loader_arch_abi(void);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
// Interrupt suppression while shard code runs, with a rate limit (0: every
// check suppressed; n: one check in n goes through), stored as given; the
// call and suppressed counters restart. The new setting.
int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
// The suppression flag, its rate limit and the deliveries suppressed since
// it was last set; any out may be null.
void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed);
// Shadow comparison of native calls on (1) or off (0); the new setting.
int overlay_loader_set_diff_mode(int on);
int overlay_loader_get_diff_mode(void);
void overlay_loader_native_block_clear(void);
int overlay_native_blocked(uint32_t address);
// Copies up to capacity listed addresses; the list's length.
int overlay_loader_native_block_list(uint32_t *out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
// Freezes (1) or thaws (0) all loading: on-demand loads and rescans; the
// new setting.
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
// Forgets every remembered miss and the regions tried since the last rescan.
void overlay_loader_clear_lazy_miss(void);
// The capture layer's note of a captured block: nothing to do here.
void overlay_loader_check_cache(uint32_t address, uint32_t length, const uint8_t *bytes);
// The running native functions (depth) and the innermost one's entry, as
// render-pass checkpoints save and restore them; either out may be null.
void overlay_loader_native_nesting(int *depth, uint32_t *inprogress);
// A depth above 64 is ignored; the address is always stored.
void overlay_loader_set_native_nesting(int depth, uint32_t inprogress);

// What the dispatcher has done, for tests and diagnostics.
typedef struct PsxOverlayLoaderCounts {
    uint64_t disp_native, disp_interp, would_run_native, segment_native, segment_alias_interp;
    uint32_t rehashes, revalidations, invalidations;
    uint64_t bad_entry_count, block_hits, ci_enter, ci_skip_supp;
    uint32_t irq_rate_limit;
    int32_t candidates, libraries, cache_rows;
} PsxOverlayLoaderCounts;
void overlay_loader_counts(PsxOverlayLoaderCounts *out);

// The loader's status as the debug server reports it: active, valid
// candidates, the count of regions on-demand loading tried since the last
// scan, the cache folder and game identifier (cut to fit), up to checked_cap
// of those regions (needs both checked and count), the last CRC, and whether
// the scan found any shard file. Any out may be null.
void overlay_loader_get_status(int *active, int *registered, int *checked_count, char *cache_dir, int cache_size,
                               char *game_id, int id_size, uint32_t *checked, int checked_cap, int *count,
                               uint32_t *last_crc, int *file_found);
// Library count, invalidations, exports without manifest, native and
// interpreter dispatches, stale validations blocked, the last
// self-modifying store's pc, address and size, the library count again and
// revalidations; any out may be null.
void overlay_loader_get_counters(int *loads, uint32_t *invalidations, uint32_t *no_manifest, uint64_t *disp_native,
                                 uint64_t *disp_interp, uint64_t *stale_blocked, uint32_t *last_write_pc,
                                 uint32_t *last_write_addr, uint32_t *last_write_size, int *loads_again,
                                 uint32_t *revalidations);
// Valid candidates, candidates blacklisted for writing their own code,
// candidates registered, libraries loaded, the last CRC, rehashes, rehash
// misses and the last CRC again; any out may be null.
void overlay_loader_get_reload_debug(int *valid, uint32_t *selfmod, uint32_t *candidates, uint32_t *shards,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_misses,
                                     uint32_t *last_crc2);
// Every candidate in table order as a JSON array; its length (the text cut
// to fit, entries added while more than 206 bytes remain).
int overlay_loader_dump_candidates(char *buf, int size);
// The candidates registered at the physical address of pc, with their
// index, segment and device mark; entries added while more than 262 bytes
// remain.
int overlay_loader_dump_candidates_at(uint32_t pc, char *buf, int size);
// The lazy manifest rows whose entry is at the physical address of pc, with
// the region of the first of them as the region to load; rows added while
// more than 320 bytes remain.
int overlay_loader_dump_lazy_at(uint32_t pc, char *buf, int size);
// Interrupt checks of shard code skipped in call units, by suppression, with
// nothing pending, by the status register, with no delivery due, and checks
// that delivered; any out may be null.
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr, uint64_t *deliv,
                                     uint64_t *enter);
int overlay_loader_call_unit_depth(void);
// Total, longest and last library load time in microseconds; any out may
// be null.
void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us);
int overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
uint32_t overlay_loader_get_inprogress(void);
// The last bad entry's owner and pc and the count; any out may be null.
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count);
// Warm-up jobs not yet done and library images warmed; either out may be
// null.
void overlay_loader_image_warm(int32_t *pending, uint64_t *loaded);
// 1 when a matched, not rejected cached library of this region and image
// identity has every manifest entry indexed and matching live RAM.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t identity);
// The recent native calls, newest first, as one JSON object; its length
// (snprintf-style, the text cut to fit).
int overlay_loader_dump_native_ring(char *buf, int size);
// The shadow comparison's counters with its divergence rows, and the
// registers of the first divergence, as JSON objects; their lengths
// (snprintf-style; an item is left out unless it fits with the closing
// text).
int overlay_loader_dump_shadow(char *buf, int size);
int overlay_loader_dump_shadow_detail(char *buf, int size);
// Comparisons run, divergences and the first divergence's address (0 when
// none); any out may be null.
void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *address);
// Non-zero while a shadow comparison runs.
int psx_overlay_shadow_diff_active(void);
// With PSX_RUNTIME_PERF_DIAG, the native function run most often since the
// last call (the first on ties) and its count, every count then cleared;
// the count (0 when the table is not kept). Either out may be null.
uint64_t overlay_loader_take_hot_native(uint32_t *address, uint64_t *count);
// Stand-ins for another platform's cache and library layer: they answer 0
// (or null) and do nothing; nothing calls them.
int psx_overlay_posix_scan_cache_dir(void);
int psx_overlay_posix_find_other_cache_tag(void);
void *psx_overlay_posix_library_open(const char *path);
void *psx_overlay_posix_library_symbol(void *library, const char *name);
void *psx_overlay_posix_library_entry(void *library, uint32_t address);
void psx_overlay_posix_library_close(void *library);
// Restarts the continuation-call probe on the physical address of pc.
void overlay_loader_cps_probe_set(uint32_t pc);
// The probe's address, count, found address, candidate index, range count,
// CRC match, outcome and candidates in range; any out may be null.
void overlay_loader_cps_probe_get(uint32_t *pc, uint64_t *count, uint32_t *found, int *index, int *nranges,
                                  int *matched, int *outcome, int *in_range);

// Publication of a shard library made while the game runs. The final path
// of an existing file or folder, through realpath; 1 when it fits in
// capacity (more than 1) with its terminator.
int overlay_path_canonicalize(const char *path, char *out, size_t capacity);
// The same for an open descriptor: the path the file system gives it.
int overlay_path_canonicalize_handle(int fd, char *out, size_t capacity);
// 1 when the loader is active and path is a shard file ("RRRRRRRR_IIIIIIII
// [_XXXXXXXX].so") whose final path lies inside the cache root's; the
// final path is written to canonical (768 bytes).
int published_path_valid(const char *path, char *canonical);
typedef struct PsxOverlayPrepared PsxOverlayPrepared;
// The publishing thread's half: the path checked, the file opened and
// checked again by its descriptor, the library loaded from that descriptor
// (which stays open, pinning the file). Null when any step fails.
PsxOverlayPrepared *overlay_loader_prepare_published(const char *path);
// The emulator thread's half: registers the prepared library through the
// ordinary load (candidates registered, -1 a known pair). 0, with the
// library released, when loading is frozen, the path no longer checks out
// or the library is loaded already. Always consumes the record.
int overlay_loader_commit_published(PsxOverlayPrepared *prepared);
// Releases a prepared library that is not wanted; null is allowed.
void overlay_loader_discard_prepared(PsxOverlayPrepared *prepared);

// The last self-modifying store that blacklisted a running function: the
// blacklistings so far, the store's pc, address and size; any out may be
// null.
void overlay_loader_get_selfmod(uint32_t *count, uint32_t *pc, uint32_t *address, uint32_t *size);

// One record of the fingerprint log (see overlay/overlay_loader.h).
typedef struct PsxOverlayFingerprint {
    uint64_t seq, cycle;
    uint32_t address, in_crc, out_crc, native;
    uint32_t in_regs[PSX_OVERLAY_FP_REGS], out_regs[PSX_OVERLAY_FP_REGS];
} PsxOverlayFingerprint;
uint32_t overlay_regs_crc(const CPUState *cpu);
// The ring as JSON, the oldest of the last 65,536 records first; the
// records written.
int overlay_loader_write_fp(FILE *f);
// The same into a new file at path (an existing one is never replaced);
// -1 when it cannot be created.
int overlay_loader_write_fp_file(const char *path);
}
