// The interpreter's call bridge: an interpreted JAL or JALR becomes a direct
// host call into compiled code (or a function override, a native overlay
// shard, a nested dispatch), the callee's return is checked against the MIPS
// calling contract (same sp, back through ra), and interpretation resumes
// at the return address. A callee that does not come back as expected
// starts a bail that the dispatcher unwinds (g_psx_call_bail).
#pragma once
#include <stddef.h>
#include "psx_cpu.h"

extern "C" {

// One watched JALR: the call and, once it ends, its outcome.
typedef struct PsxCallRetRecord {
    uint64_t cycle;
    uint32_t frame;
    uint32_t pc, target, sp, ra, s0, s3;
    uint32_t outcome; // 0 until the call ends
    uint32_t end_pc, end_ra, end_sp, end_s0, end_s3, end_v0;
    uint32_t end_bail, end_rfe_pending, end_escape_reason, end_in_exception;
    // Values at the call, replaced at the end by their change during it.
    uint32_t static_hits, blocks_run, exception_entries;
    uint32_t end_func_addr;
} PsxCallRetRecord;

#define PSX_CALLRET_RING 64u
#define PSX_CALLRET_NONE 0xFFFFFFFFu

extern uint32_t g_callret_lo, g_callret_hi; // watch window (armed when lo < hi)
extern uint64_t g_callret_seq;
extern PsxCallRetRecord g_callret_ring[PSX_CALLRET_RING];

// The bridges of JAL and JALR, after the link and the delay slot: as
// exec_one_fetched, 0 with *next = the return address when the callee came
// back properly, else non-zero with cpu->pc to go on at.
int interp_call_jal(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t *next);
int interp_call_jalr(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t rd, uint32_t *next);
// 1 when the bridge of a JAL at pc would go on interpreting at target in
// place, asking nothing that may run code there: a plain transfer, or no
// function override, compiled code nor native shard that may take the call
// and a target the interpreter runs (changed code or refused text) whose
// word looks decodable. Asks only; 0 leaves the call to the bridge.
int interp_call_stays_interpreted(uint32_t pc, uint32_t target);
// interp_call_stays_interpreted's answer and what it depends on: 0 the call
// leaves for the bridge, 1 a plain transfer (it stays), 2 it stays, and
// stays again while nothing it asks changes, unless compiled code then
// takes the target (psx_game_text_native_ok, asked here first).
int interp_call_stay_kind(uint32_t pc, uint32_t target);

// Runs compiled game code at target when its bytes are unchanged: 1 when it
// ran (or a host-stack bail was raised instead), 0 when it may not run.
int interp_enter_compiled(CPUState *cpu, uint32_t target);
// Runs the compiled game code at target (its bytes checked by the caller)
// as a call from the interpreter path, under function lockstep when armed:
// 1 when it ran.
int interp_run_compiled(CPUState *cpu, uint32_t target);
// Bytes of host stack in use by the running thread or fiber.
size_t interp_host_stack_bytes(void);
// 0 when the callee returned properly; 1 when a bail is (now) in progress.
int psx_call_contract(CPUState *cpu, uint32_t ret, uint32_t sp);
// Interrupt check after a call came back; 0: go on interpreting at
// *next = ret; 1: cpu->pc holds a new continuation or a bail is pending.
int dirty_ram_finish_call_return(CPUState *cpu, uint32_t ret, uint32_t *next);
// A call that has no host function of its own, through the dispatcher.
int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t ret, uint32_t *next);

// 1 when the address is RAM above the kernel area and dirty.
int is_local_dirty_target(uint32_t address);

// Switches (read once): PSX_MIXED_OWNER and PSX_MIXED_STACK_KB.
int psx_mixed_owner_enabled(void);
uint32_t psx_mixed_stack_watermark(void);

uint32_t callret_begin(CPUState *cpu, uint32_t pc, uint32_t target);
void callret_end(uint32_t slot, CPUState *cpu, uint32_t outcome);
int callret_armed(void);
}
