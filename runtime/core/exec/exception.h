// Interrupt and exception delivery into translated code, and the escapes
// that leave a nested guest handler (RFE, restored contexts, thread switches).
#pragma once
#include "psx_cpu.h"

extern "C" {

// One delivery, completed when its handler run ends.
typedef struct PsxIrqCtxRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t istat, imask, sr;
    uint32_t d44;
    uint32_t cdrom_active;
    uint32_t vblank;
    int32_t dma_depth;
    uint32_t take_pc;
    uint32_t real_epc;
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t redirects;
    uint32_t entry_sp;
    uint32_t pump_site;
    uint64_t exit_cycle;
} PsxIrqCtxRecord;

#define PSX_IRQCTX_RING_SIZE 4096u

// What the overlay subsystem, the save-state checks, the freeze watchdog and
// the debug server read by name; the rest of the delivery state is the
// unit's own (exec_internal.h).
extern PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
extern uint64_t g_irqctx_seq;
extern uint32_t g_exc_escape_reason; // 0 none, 1 RFE, 2 context loaded, 3 sentinel EPC
// g_rfe_escape_pending: psx_cpu.h (direct calls test it inline).
extern uint64_t g_exc_setjmp_epoch;
extern uint64_t g_vblank_deliver_count, g_cdrom_deliver_count;
extern uint64_t g_psx_bail_anomaly;
extern uint64_t g_exc_cycles_total, g_exc_exits_total;
extern uint64_t g_exc_src_deliveries[12], g_exc_src_cycles[12];
// Nested deliveries refused inside a handler: nesting depth 2 or more, an
// RFE escape pending, an escape reason set, interrupts disabled.
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

// Non-zero while a guest exception handler runs nested under delivery.
int psx_get_in_exception(void);

// The interrupt check with the current resume pc (psx_check_interrupts_at,
// the block-end form, is part of the translated-code contract).
void psx_check_interrupts(CPUState *cpu);
// The same when guest code is entered at pc; skipped when this cycle and pc
// were already checked.
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState *cpu);
// Polling loops with the block ends watched: how many passes of `checks`
// block-end checks can be made at once below *until (which it may lower),
// and the counts of the checks so made.
uint32_t psx_watched_checks_room(const CPUState *cpu, uint32_t checks, uint64_t *until);
void psx_watched_checks_made(uint32_t made);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_irq_last_outcome(void);
void psx_get_freeze_diag(uint64_t *total_checks, int32_t *dispatch_count, int32_t *in_exception,
                         int32_t *cooldown_left, uint64_t *entries, uint64_t *reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none, uint64_t *skip_sr,
                                 uint64_t *skip_cooldown, uint64_t *skip_nested);
void psx_interrupt_check_path_diag(uint64_t *entry, uint64_t *fast_sr, uint64_t *fast_none, uint64_t *total_checks,
                                   uint64_t *eval, uint64_t *delivered);

// Resets the delivery state for interrupts_init, and its transient part for
// interrupts_resync_after_restore.
void psx_irq_delivery_reset(void);
void psx_irq_delivery_resync_after_restore(void);

// ---- Leaving a nested handler ----
// Called by the dispatcher after every dispatched step.
void psx_rfe_escape_check(CPUState *cpu);
// Leaves the running handler (it finished, or must be abandoned).
[[noreturn]] void psx_exception_longjmp(void);
// Runs fn(arg) with the handler's escape point armed for it, as a nested
// handler run arms it, so that psx_exception_longjmp abandons fn and every
// guest frame under it; the outer escape point is put back afterwards.
// 1 when fn returned, 0 when it was left by an escape.
int psx_exception_escape_guard(void (*fn)(void *), void *arg);

// Host-initiated guest calls in progress, during which no snapshot is safe.
void psx_snapshot_host_call_begin(void);
int psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
int psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(int depth);

uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
int defer_switch_enabled(void);
}
