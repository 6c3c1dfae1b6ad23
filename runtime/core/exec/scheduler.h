// The guest scheduler loop: the outermost level of guest execution and the
// landing point of every escape, plus the conversion between the CPU context
// and the BIOS kernel's thread control blocks.
#pragma once

#include "psx_cpu.h"

extern "C" {

enum {
    PSX_SCHED_NONE = 0,
    PSX_SCHED_THREAD_SWITCH = 1,
    PSX_SCHED_RESUME_AT = 2,
    PSX_SCHED_RUN_OVER = 3,
    PSX_SCHED_RETURN_TO_LOBBY = 4,
};

typedef struct PsxSchedEscape {
    uint32_t kind;
    uint32_t tcb;
    uint32_t resume_pc;
} PsxSchedEscape;

typedef struct PsxThreadCtxRecord {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind; // 0 save, 1 restore
    uint32_t tcb;
    uint32_t resume_pc;
    uint32_t sp;
    uint32_t ra;
    uint32_t sr;
    uint32_t epc;
} PsxThreadCtxRecord;

typedef struct PsxSchedEscapeRecord {
    uint32_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t from;
    uint32_t to;
    uint32_t zero;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
} PsxSchedEscapeRecord;

#define PSX_TCB_SIZE 0xC0u
#define PSX_SCHED_RING_SIZE 256u

// Thread contexts saved and restored, for the debug server: record n at
// index n mod PSX_SCHED_RING_SIZE, g_thread_ctx_ring_seq records in all.
extern PsxThreadCtxRecord g_thread_ctx_ring[PSX_SCHED_RING_SIZE];
extern uint64_t g_thread_ctx_ring_seq;

// Runs the guest until the run is over or the launcher is asked for.
void psx_scheduler_run(CPUState *cpu);
// Continues the guest at pc from the loop; never returns.
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
// Abandons every host frame up to the loop with the escape already set.
[[noreturn]] void psx_scheduler_escape(void);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);

void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

int psx_is_dispatchable(uint32_t pc);
void psx_hle_scheduler_set_default(int flag);
int psx_hle_scheduler_enabled(void);

uint32_t psx_sched_current_tcb(CPUState *cpu);
void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb);
int psx_sched_tcb_valid(CPUState *cpu, uint32_t tcb);
void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);

// Bail ledger and return-address tripwire (diagnostics).
void psx_bail_record(uint32_t site, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t *site, uint32_t *site_sp, uint32_t *wild_pc, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique);
void psx_ra_tripwire(CPUState *cpu, uint32_t previous_ra, uint32_t pc, uint32_t site);
}
