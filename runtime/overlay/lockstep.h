// Lockstep verifier: the same guest code run twice from the same registers,
// the recording run logging its guest accesses, the replaying run reading
// from the log and compared with it access by access. Function lockstep
// records compiled game functions entered from the interpreter path and
// replays them through the interpreter; shadow lockstep records the
// interpreter for a native shard to replay.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {

#define LS_TRACE_CAP 65536u
#define LS_DIV_TRACE 48u

// One logged access: kind 0 read, 1 write; size in bytes.
typedef struct LsTraceItem {
    uint8_t kind;
    uint8_t size;
    uint32_t address;
    uint32_t value;
} LsTraceItem;

// The first divergence function lockstep found (kinds: 1 gpr, 2 hi, 3 lo,
// 4 pc, 5 write-val, 6 read-addr, 7 write-addr, 8 trace-exhausted,
// 9 trace-leftover, 10 path-cap, 11 unsupported) and its counters.
typedef struct LsFuncDivergence {
    uint32_t found, kind, frame, entry, pc, addr, expected, actual, reg;
    uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict, skipped_disabled;
    uint32_t trace_ops, replay_ops, steps;
    uint32_t div_idx, trace_n;
    LsTraceItem trace[LS_DIV_TRACE];
} LsFuncDivergence;

// The first divergence block lockstep found (kinds: 4 write-val, 5
// read-addr, 6 write-addr, 7 trace-exhausted).
typedef struct LsBlockDivergence {
    uint32_t found, kind, frame, block, pc, addr, expected, actual;
    uint64_t blocks_checked;
    uint32_t div_idx, trace_n;
    LsTraceItem trace[LS_DIV_TRACE];
} LsBlockDivergence;

// The pc of the instruction a replay is running.
extern uint32_t s_ls_cur_pc;

// The bus's hooks by g_ls_mode: recording logs the access (reads return
// the value); replaying serves reads from the log (0 on a mismatch or past
// its end) and compares writes with it.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
// A raw store bypassed the hooks: the recording cannot be replayed.
void ls_shadow_record_unreplayable(void);
// An interrupt is being delivered into the run being recorded or replayed.
void ls_note_exception_entry(void);
// Raise and lower (never below 0) the suppression depth: nothing is recorded
// while it is above 0. The debug server brackets its commands with them.
void ls_suppress_begin(void);
void ls_suppress_end(void);

// Everything off and forgotten, divergences included (start-up and tests).
void ls_reset(void);
// Records in the log.
int32_t ls_trace_count(void);

// ---- Shadow lockstep ----
// 1 and recording starts; 0 when another lockstep runs.
int ls_shadow_record_begin(void);
// Stops recording; 1 when the log is complete and replayable.
int ls_shadow_record_end(int32_t *logged, int32_t *saw_exception);
// 1 and replay starts; 0 when busy or the log cannot be replayed.
int ls_shadow_replay_begin(void);
// Stops replaying (every out-pointer may be null): position, mismatch kind
// (1 read address, 2 write address, 3 write value), pc, address, the
// replaying side's and the logged value. 1 when the log replayed exactly.
int ls_shadow_replay_end(int32_t *idx, int32_t *kind, int32_t *pc, int32_t *addr, int32_t *expected,
                         int32_t *actual);
void ls_shadow_abort(void);

// ---- Block and function lockstep (the debug server's settings) ----
void ls_set_window(uint64_t lo, uint64_t hi);
void ls_set_record_only(int32_t on);
void ls_func_set_window(uint64_t lo, uint64_t hi);
void ls_func_set_record_only(int32_t on);
// The block-leader hook: starts function recording when armed, else
// replays the previous block and records the next one in the window.
void ls_at_leader(uint32_t address, const CPUState *registers);
// Arms function lockstep before a compiled call of entry (1: armed) and
// finishes it after (ran: the compiled code ran), replaying and comparing.
int lsf_arm(const CPUState *cpu, uint32_t entry);
void lsf_finish(CPUState *cpu, uint32_t entry, int ran);
// Replays the recorded function from its saved registers at entry through
// the interpreter and compares with the compiled result in cpu.
void lsf_replay_and_compare(CPUState *cpu, uint32_t frame, uint32_t entry);
const LsFuncDivergence *ls_func_divergence(void);
const LsBlockDivergence *ls_block_divergence(void);

// The divergence records as JSON; the length written.
int32_t ls_get_diverge_json(char *buf, int32_t size);
int32_t ls_get_func_json(char *buf, int32_t size);
}
