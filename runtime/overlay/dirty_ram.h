// RAM-code dispatch: the door through which guest code without a valid
// compiled body runs (overlays loaded at run time, code the game writes or
// patches, kernel code outside the translated image, refused game text).
// Compiled code with unchanged bytes goes first, then a native overlay
// shard, then the interpreter, which bridges calls into compiled code.
#pragma once
#include "psx_cpu.h"
#include "core/exec/exec_state.h"

#include "precise_slice.h"
#include "segment_miss.h"

extern "C" {
// Pump sites: where the interpreter made an interrupt check.
enum {
    DIRTY_PUMP_TRANSFER = 1, // after a taken control transfer
    DIRTY_PUMP_RETURN = 2,   // interpretation reached the caller's return address
    DIRTY_PUMP_BOUNDARY = 3, // leaving to code that is not dirty
    DIRTY_PUMP_GUARD = 4,    // the instruction guard
    DIRTY_PUMP_CALL = 5,     // a bridged call came back
    DIRTY_PUMP_EXIT = 6,     // the exit pump
    DIRTY_PUMP_SLICE = 7,    // inside a precise slice
};

// One entry address of the interpreter and what ran from it.
typedef struct DirtyRamPcSlot {
    uint32_t address; // physical; 0 = free
    uint64_t dispatches;
    uint64_t insns;
    uint64_t crc_samples;
    uint32_t last_crc;
    uint8_t crc_valid;
    uint32_t ra_at_sample;
} DirtyRamPcSlot;

#define DIRTY_RAM_PC_SLOTS 0x40000u
extern DirtyRamPcSlot g_dirty_ram_pc_table[DIRTY_RAM_PC_SLOTS];

// Why a span run stopped: 1 pc 0, 2 left the span other than by a call,
// 3 a bail, 4 over budget, 5 refused, 6 bad arguments, 7 a call came back
// elsewhere.
typedef struct DirtyRamSpanFailure {
    uint32_t reason;
    uint32_t pc;
    uint32_t start;
    uint32_t end;
    uint32_t ra;
    uint32_t unexpected_pc;
    uint64_t insns;
} DirtyRamSpanFailure;

// ---- Counters (never reset) ----
extern uint64_t g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_guard_yields, g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_pump_max_gap_insns, g_dirty_pump_count, g_dirty_ram_unsupported_midblock;

// The last stop on an unsupported encoding (or the instruction guard).
extern uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn;
extern const char *g_dirty_ram_last_unsupported_reason;

// The first stop at pc 0, latched once.
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;

// ---- Watches the debug server arms over the interpreter ----
// The instruction log's gate window and its freeze: a dispatch of
// g_insn_freeze_addr (physical; 0: off) is counted in g_insn_freeze_count,
// and the g_insn_freeze_nth one sets g_insn_log_frozen, which stops the
// log (g_dirty_ram_insn_log_seq counts its entries; nothing writes it in
// this build). The freeze-target, s3-smear and return-address-load
// snapshots are the watches' catches; nothing fills them in this build.
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen;
extern uint64_t g_dirty_ram_insn_log_seq;
// The one-record logs of the interpreter: the latest interpreted block, the
// latest control transfer and the latest logged instruction, each with the
// count of records ever written (nothing writes the block and flow logs in
// this build; the instruction log is written by dirty_ram_log_marker).
typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockLog;
typedef struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLog;
typedef struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1;
    uint32_t current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
} DirtyRamInsnLog;
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern DirtyRamFlowLog g_dirty_ram_flow_log;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_block_log_seq, g_dirty_ram_flow_log_seq;
extern uint32_t g_insn_freeze_on_target, g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb;
extern uint32_t g_freeze_snap_gpr[32];
extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl, g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn;
extern uint32_t g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
extern uint32_t g_ra_load_watch, g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn;
extern uint32_t g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr;
extern uint32_t g_ra_load_snap_gpr[32];
// The freeze flag as the function-entry trace reads and sets it.
int dirty_ram_insn_log_frozen(void);
void dirty_ram_insn_log_set_frozen(int frozen);

// Runs guest code at pc that cannot run from the BIOS table: compiled game
// code when its bytes are unchanged, else a native overlay or the
// interpreter, until control leaves (ret: the caller's return address, 0 to
// run until the code returns to pc 0). Non-zero when it ran something, with
// cpu->pc the continuation (0: returned).
int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t ret);
// Runs code at an aligned address that nothing else runs (no compiled code,
// table row or RAM-code path takes it: a gap in the translation) in the
// interpreter, word by word from the bus, up to its first control transfer;
// 1, with cpu->pc the continuation.
int dirty_ram_run_untranslated(CPUState *cpu, uint32_t address);
// Control passed in place from `from` to `to`: when that left the game's
// own image for changed code outside it, `to` gets the evidence of an
// interpreter entry (its slot and dispatch marks, from which captures take
// their seeds), as when the image's pages were not changed code and the
// dispatcher entered the interpreter there. Asks nothing more at a transfer
// within a page.
void dirty_ram_note_image_exit(CPUState *cpu, uint32_t from, uint32_t to);
// Runs guest code from start until it reaches end; calls out of the span
// run through the dispatcher. 1 when end was reached.
int dirty_ram_run_span(CPUState *cpu, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t *lo, uint32_t *hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure *out);
int dirty_ram_span_contains(uint32_t phys);
// Interrupt check at a boundary: 0 go on at pc (cpu->pc = pc), 1 cpu->pc
// changed or a bail is pending.
int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, uint32_t site);
// The interrupt check of a pump site, resuming at `resume`.
void dirty_ram_irq_check(CPUState *cpu, uint32_t resume, uint32_t site);
// Notes that an interrupt check is being made now (the exit pump's gap).
void dirty_ram_note_pump(void);

int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
// PSX_RECURSION_LIMIT and PSX_DIRTY_ENTRY_POLL as read (once).
int32_t dirty_ram_recursion_limit(void);
int dirty_ram_entry_poll_enabled(void);

void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
}
