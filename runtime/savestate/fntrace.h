// Function-entry trace and game-start detection: the dispatcher's one
// per-dispatch hook. It hands each entry to the mod runtime and the text
// translation layer, keeps the dispatch-tail, stack-domain and filtered
// function-entry rings, feeds the parity trace and the bail watch, and marks
// the moment the game proper starts, which ends the boot phase.
#pragma once
#include <stdint.h>

extern "C" {
#include "psx_cpu.h"

#define FNTRACE_DISP_TAIL_RECORDS 128u
#define FNTRACE_SPDOM_RECORDS 512u
#define FNTRACE_RING_RECORDS 4194304u
#define FNTRACE_ARM_MAX 32u

typedef struct PsxDispTailRecord {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
} PsxDispTailRecord;

typedef struct PsxSpdomRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t sp;
    uint32_t target;
    uint32_t ra;
    uint32_t thread; // the running thread's control block, 0 when unknown
    uint32_t frame;
} PsxSpdomRecord;

// One function-entry record: frame, target, ra, a0..a3, s3, sp.
typedef struct PsxFntraceEntry {
    uint32_t w[9];
} PsxFntraceEntry;

// The rings, read directly by the debug server (record n in slot n modulo
// the capacity). The function-entry ring is allocated when the trace is
// first armed and stays null until then.
extern PsxDispTailRecord g_disp_tail[FNTRACE_DISP_TAIL_RECORDS];
extern uint64_t g_disp_tail_seq;
extern PsxSpdomRecord g_spdom_ring[FNTRACE_SPDOM_RECORDS];
extern uint64_t g_spdom_seq;
extern PsxFntraceEntry *g_fntrace_ring;
extern uint64_t g_fntrace_seq;

// The per-dispatch hook, called before each guest function is entered.
void fntrace_record(CPUState *cpu, uint32_t target);

// ---- Game start ----
// Detection on at the game's entry (physical address); it clears the flag.
void fntrace_set_game_range(uint32_t entry, uint64_t reserved);
int fntrace_is_game_started(void);
// Sets the game-started flag without side effects (save-state loads).
int fntrace_restore_game_started(int flag);
// Marks the start (once) and runs the start actions.
void fntrace_mark_game_started(CPUState *cpu);
// Marks the start when target is the game's entry or a compiled, unchanged
// function of its text.
void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t target);

// ---- Which entries the function-entry trace keeps ----
// 0xFFFFFFFF records every entry; 0 clears the list; else adds the address.
void fntrace_arm(uint32_t addr);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index);
// Arms the addresses (and the word ALL) listed in the variable `name`.
void fntrace_arm_from_env(const char *name);
// Restarts the function-entry trace count (records stay).
void fntrace_clear(void);

// One function-entry record in the shape the exit trace prints.
typedef struct PsxFntraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
    uint32_t a0;
    uint32_t a1;
} PsxFntraceRecord;

// Function entries recorded so far (the ring keeps the last ones).
uint64_t fntrace_sequence(void);
// The record with sequence number seq when the ring still holds it.
int fntrace_record_at(uint64_t seq, PsxFntraceRecord *out);
}
