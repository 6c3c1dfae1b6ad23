// Guest time: the one guest clock, the charge paths that move it, and the
// device service that catches the devices up at their deadline.
#pragma once

#include "psx_cpu.h"

#include <stdint.h>

extern "C" {

// ---- Charging state beyond what translated code inlines (psx_cpu.h) ----
extern uint32_t *g_psx_cyc_local_acc;   // optional caller-owned accumulator
extern uint64_t g_psx_cycle_fast_limit; // bound of the load/interpreter fast paths
extern int32_t g_psx_guest_time_frozen; // a frozen or uncharged window is open
extern uint32_t psx_cycle_sample_period;
extern void (*psx_cycle_sample_hook)(uint64_t now, uint32_t periods);
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
// Set by a save-state load whose snapshot carried the CPU context's timing
// fields; the resync after the restore then keeps them.
extern int32_t g_boot_state_cpu_timing_restored;

#define PSX_SERVICE_HORIZON_MAX 0x4000u

// ---- Charging (n in guest cycles) ----
void psx_cpu_charge(uint32_t n);      // scaled block charge, like psx_native_span_charge
void psx_advance_cycles(uint32_t n);  // unscaled charge
void psx_cyc_charge(uint32_t n);      // scaled, batched per-instruction charge
// Sets g_psx_charge_plain from the charging state as it now stands.
void psx_cycles_charge_refresh(void);

// A new device deadline, with the run-on deadline that depends on it.
static inline void psx_next_service_set(uint64_t cycle)
{
    psx_next_service_cycle = cycle;
    psx_run_on_refresh();
}

// The batch limit a new batch starts with: what is left to the device
// deadline (1 when it has passed), at most 64 cycles.
static inline uint32_t psx_cyc_batch_limit_now(void)
{
    const uint64_t now = psx_cycle_count, deadline = psx_next_service_cycle;
    return deadline <= now ? 1u : static_cast<uint32_t>(deadline - now < 64u ? deadline - now : 64u);
}

// A plain charge's batching, once no replay, conservative stepping, device
// service or local accumulator is in the way: n joins the batch (true) or
// must be added to the clock with it (false). Inside translated code the
// batch has no limit: once it reaches the device deadline the next block
// end must flush it.
static inline bool psx_cyc_batch_join(uint32_t n)
{
    const uint32_t batch = g_psx_cyc_batch, sum = batch + n;
    if (sum < batch)
        return false;
    if (g_psx_cyc_bb_defer > 0 || (batch != 0 && sum < g_psx_cyc_batch_limit)) {
        g_psx_cyc_batch = sum;
        psx_charge_plain_clear();
        if (psx_cycle_count + sum >= psx_next_service_cycle)
            psx_attention_now();
        return true;
    }
    if (batch != 0)
        return false;
    g_psx_cyc_batch_limit = psx_cyc_batch_limit_now();
    if (sum >= g_psx_cyc_batch_limit)
        return false;
    g_psx_cyc_batch = sum;
    psx_charge_plain_clear();
    return true;
}
// The clock with the batch and the local accumulator; inline, since the
// interrupt check and the devices read it at every turn.
static inline uint64_t psx_get_cycle_count(void)
{
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0);
}

// The charging paths that step every charge exactly (replay, conservative
// event stepping).
static inline int psx_charge_slow_path(void)
{
    return g_ls_replay_active || g_event_step_conservative;
}

// g_psx_charge_plain from the charging state as it now stands, and the
// run-on deadline that depends on it; inline for the register reads.
static inline void psx_charge_refresh_inline(void)
{
    g_psx_charge_plain = g_psx_gcs_recip_q16 == 0x10000u && !g_psx_cyc_batch && !psx_charge_slow_path();
    psx_run_on_refresh();
}

// ---- Device service ----
uint32_t psx_devices_vidazeute_deadline(void);
void psx_devices_mmio_sync(void);
// The same for a register that changes only at device events (the
// interrupt registers): with no event due yet the devices are left where
// they are, since stepping them to now could change nothing it shows.
void psx_devices_mmio_sync_if_due(void);
// No device event is due yet, the clock runs and no service is under way:
// a read of a register only events change may leave the devices be.
static inline int psx_devices_nothing_due(void)
{
    return !g_psx_guest_time_frozen && !psx_in_device_service && psx_cycle_count < psx_next_service_cycle;
}
// The same inline for the common case, no charge in flight and no event
// due: only the charging state is refreshed, as the flush would.
static inline void psx_devices_mmio_sync_if_due_inline(void)
{
    const uint32_t *acc = g_psx_cyc_local_acc;
    if (g_psx_cyc_batch || (acc && *acc) || !psx_devices_nothing_due()) {
        psx_devices_mmio_sync_if_due();
        return;
    }
    psx_charge_refresh_inline();
}
// The same for a read whose register changes only at device events, while
// the devices say their catch-up can be split anywhere: with no event due
// the devices stay behind, owing their catch-up to this cycle. The catch-up
// that comes next runs over the whole stretch at once, to the same state.
void psx_devices_mmio_sync_deferred(void);
// Brings devices left behind by deferred reads to the cycle they owe,
// where the read's own catch-up would have left them; the clock and the
// charges in flight stay as they are. Everything that reads the devices'
// horizons outside service calls it first.
void psx_devices_settle(void);
uint32_t psx_idle_cycles_to_next_observable_event(void);
uint32_t devices_cycles_to_next_idle_event(void);
// The clock the devices were last brought to (deferred reads may have left
// them behind it; the horizon queries settle them first).
uint64_t psx_devices_synced_cycle(void);

// One device on the guest time line, in service order. `deadline_horizon`
// answers cycles to its next event of any kind; `idle_horizon` cycles to its
// next interrupt enabled in the given I_MASK (0xFFFFFFFF: none). Either may be
// null for a device that has no such events.
typedef struct PsxDeviceService {
    const char *name;
    uint32_t (*deadline_horizon)(void);
    uint32_t (*idle_horizon)(uint32_t i_mask);
    void (*advance)(uint32_t cycles);
} PsxDeviceService;

typedef struct PsxDeviceTable {
    void (*service_scheduled_events)(void); // at the start of every step
    const PsxDeviceService *devices;
    uint32_t count;
} PsxDeviceTable;

// The console's devices in service order, as start-up assembles them (null:
// the core's own root counters, vblank and SPU sample event alone).
void psx_devices_register_console(const PsxDeviceTable *table);
// Replaces the devices that service drives (tests drive scripted devices);
// null restores the console's own.
void psx_devices_install(const PsxDeviceTable *table);
// The core's own devices, for the console's table.
extern const PsxDeviceService psx_timers_device;
extern const PsxDeviceService psx_vblank_device;
extern const PsxDeviceService psx_spu_sample_device;

// ---- Modes and lifecycle ----
const char *psx_event_step_conservative_env_init(void);
int psx_cycle_replay_begin(uint64_t recorded);
uint64_t psx_cycle_replay_end(void);
void psx_cycles_resync_after_restore(CPUState *cpu);
void psx_cycles_reset_for_boot(void);

// Starvation-watchdog hooks: entry points for their callers, no effect.
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_watchdog_heartbeat(void);
void starvation_ring_record(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void starvation_ring_reset(void);
void starvation_ring_dump(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint32_t index, void *out);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

// The freeze-limit check of a frozen or uncharged window (when the clock
// reaches the deadline or a device register is touched while time is frozen).
void psx_cycle_freeze_check(void);
}
