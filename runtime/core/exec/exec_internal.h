// The execution core's own state and diagnostics, shared by its files
// (exception.cpp, scheduler.cpp, fibers.cpp, traps.cpp). What translated
// code, the overlay subsystem, BIOS modules and the debug server read by
// name stays exported in exec_state.h, dispatch.h, exception.h, scheduler.h
// and traps.h; nothing outside the unit includes this except its tests.
#pragma once
#include "fibers.h"
#include "scheduler.h"
#include "core/base/diag_ring.h"

#include <setjmp.h>
#include <stdint.h>

constexpr uint64_t kExecNoCycle = ~0ull;

// The interrupt check's delivery state; both delivery resets start it over.
struct ExecDelivery {
    uint8_t in_exception;     // a guest handler runs nested under the check
    int32_t nest_depth;
    uint64_t cooldown_until;  // no delivery before this cycle (0: none)
    uint32_t real_epc;        // the EPC the delivery in progress chose
    uint32_t pending_longjmp; // an escape raised on another fiber, for the handler's own
    // The resume latches: the block end the check returns to, and where and
    // when the last evaluation ran (kExecNoCycle: none since the reset).
    uint32_t compiled_resume_pc;
    uint32_t last_check_pc;
    uint64_t last_check_cycle;
    // Evaluations and fast-path checks; each paces its host polls.
    uint64_t total_checks;
    uint32_t fast_maintenance;
    // The cycle from which a quiet check polls the host.
    uint64_t next_maintenance_cycle;
    // A thread switch waiting for the interrupted thread's next check.
    uint8_t defer_pending;
    uint32_t defer_from, defer_target;
};

constexpr ExecDelivery exec_delivery_power_on_state()
{
    ExecDelivery d{};
    d.last_check_cycle = kExecNoCycle;
    return d;
}

// Where a nested handler run leaves to: its jump buffer and the fiber that
// armed it.
struct ExecHandlerEscape {
    jmp_buf jmpbuf;
    void *owner_fiber;
};

// The scheduler loop: its escape point and what the loop does after an
// escape.
struct ExecScheduler {
    jmp_buf jmpbuf;
    PsxSchedEscape escape;
    uint8_t in_run;
    uint32_t return_tcb; // the thread to go back to when the running one ends
    uint8_t top_level_resume;
    uint8_t restore_edge_check; // check interrupts before the resumed pc runs
    uint8_t return_to_lobby;    // the launcher was asked for
    int hle_default;            // the escape scheme unless PSX_HLE_SCHEDULER says otherwise
};

// Guest threads that ran on host fibers, and the fiber the thread itself
// became.
struct ExecThreads {
    PsxHostThread host[PSX_HOST_THREAD_MAX];
    void *main_fiber;
};

struct ExecState {
    ExecDelivery delivery;
    ExecHandlerEscape handler;
    int32_t host_call_depth; // host-initiated guest calls in progress
    ExecScheduler scheduler;
    ExecThreads threads;
};

constexpr ExecState exec_power_on_state()
{
    ExecState s{};
    s.delivery = exec_delivery_power_on_state();
    s.scheduler.hle_default = 1;
    return s;
}

// ---- Diagnostics ----

// The interrupt check's counters; a delivery reset clears entries and
// reentry_blocks only.
struct ExecDeliveryStats {
    uint64_t delivered;
    uint64_t entries;        // exception entries
    uint64_t reentry_blocks; // nested deliveries refused inside a handler
    // Checks entered, taken by the SR and the nothing-pending fast paths,
    // and evaluated.
    uint64_t path_entry, path_fast_sr, path_fast_none, path_eval;
    // psx_interrupt_delivery_needed's answers.
    uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested;
    uint32_t last_outcome; // the latest check's outcome, traced when it changes
    uint32_t last_istat;   // I_STAT at the latest full evaluation, traced when it changes
};

// One (site, wild pc) pair of the bail ledger.
struct ExecBailSlot {
    uint32_t site, site_sp, wild_pc, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};

constexpr uint32_t kExecBailSlots = 1024, kExecBailProbe = 16;

// The first bail ever recorded.
struct ExecFirstBail {
    uint32_t site_ra, site_sp, wild_pc, guest_sp;
    uint32_t frame;
    int32_t in_exc;
    bool latched;
};

// The first moment ra became 1 at a checked site.
struct ExecRaTripwire {
    uint32_t site, pc, prev_ra, frame, sp;
    int32_t in_exc;
    int32_t latched;
};

struct ExecSchedulerStats {
    DiagRing<PsxSchedEscapeRecord, PSX_SCHED_RING_SIZE> escapes; // thread switches through the loop
    ExecBailSlot bail_ledger[kExecBailSlots];
    uint32_t bail_unique;
    ExecFirstBail first_bail;
    ExecRaTripwire ra_tripwire;
};

// Counters and last-seen records; nothing here steers execution.
struct ExecStats {
    ExecDeliveryStats delivery;
    ExecSchedulerStats scheduler;
    // Why a service last left pc at 0: 0 a thread fiber started dispatching,
    // 1 a ChangeThread to the running thread on fibers, 2 a switched-away
    // fiber resumed, 3 after a critical-section call, 4 an unknown or zero
    // target was dropped. Reported with the thread events.
    uint32_t pc0_reason;
    int32_t unaligned_hits; // misaligned accesses reported
};

extern ExecState g_exec;
extern ExecStats g_exec_stats;

// Appends a thread switch through the scheduler loop to the escape ring.
void exec_note_thread_switch(CPUState *cpu, uint32_t from, uint32_t to);
