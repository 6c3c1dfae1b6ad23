// Overlay loader services that RAM code tracking calls when watched code
// pages change.
#pragma once
#include "psx_cpu.h"
#include "core/exec/report_hooks.h"

#include <stdint.h>

extern "C" {
// Starts the native shard loader over the cache "<cache_root>/<game_id>/..."
// for the title's code-generation configuration hash (overlay/shard).
void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash);
// Never runs the guest function at address natively; the new count, the
// same when it is listed already, -1 when the list is full.
int overlay_loader_native_block_add(uint32_t address);

// A store landed in a watched overlay page.
void overlay_loader_note_code_write(void);
// Checks a store of size bytes at physical RAM address phys against the
// native functions running now: each one whose code it writes is
// blacklisted (once), without interrupting the running call.
void overlay_loader_active_write_check(uint32_t phys, uint32_t size);
// RAM was replaced by a snapshot load; revalidate the loaded overlays.
void overlay_loader_resync_validation_after_restore(void);
// Clears a shadow-comparison run interrupted by an escape to the scheduler.
void overlay_loader_shadow_scheduler_escape_fixup(void);
// Called before every long jump that leaves nested or native overlay code.
void overlay_loader_shadow_escape_fixup(uint64_t setjmp_epoch);
// Non-zero when a running shadow comparison refuses a guest thread switch now.
int overlay_loader_shadow_native_thread_switch_bail(void);

// Native overlay shards as the interpreter path uses them (overlay/shard).
// 1 while a shard loader runs (shards may take calls).
int overlay_loader_active(void);
// 1 when a cached manifest or a loaded shard names the address as an entry.
int overlay_loader_is_candidate(uint32_t address);
// Runs the shard for address; 1 when it handled the address.
int overlay_loader_dispatch(CPUState *cpu, uint32_t address);
// Runs a call into a shard function; 1 when it ran.
int overlay_loader_call_native(CPUState *cpu, uint32_t target);
// The guest entry of the shard function running now, 0 when none.
uint32_t overlay_loader_native_inprogress(void);
// CRC of the resident overlay code at a physical address (*valid 0: none).
uint32_t psx_overlay_resident_crc_at(uint32_t phys, uint8_t *valid);
// 1 unless PSX_OVERLAY_UNIT_DEFER turns native call units off.
int overlay_unit_defer_enabled(void);
// The fingerprint log: one record per logged call into a candidate entry,
// native or interpreted, with the registers before and after (32 general
// registers, HI, LO) and the CRC-32 of registers 1 to 31, HI and LO of each
// set. Records are kept in a ring of 65,536.
#define PSX_OVERLAY_FP_REGS 34
// 1 when PSX_OVERLAY_FP_LOG is set, not empty and not starting with "0"
// (read once).
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t *out, const CPUState *cpu);
// Appends a record of a call at physical address phys with the input
// snapshot in and the context as it is now; the output CRC.
uint32_t overlay_fp_log(uint32_t phys, const uint32_t *in, const CPUState *cpu, int native);
// The loader's state for crash and freeze reports.
void overlay_loader_report_diag(PsxOverlayLoaderDiag *out);
// The runtime table handed to shards and BIOS modules (a PsxOverlayCallbacks).
const void *overlay_loader_callbacks(void);
}
