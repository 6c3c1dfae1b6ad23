// Cycle accounting: the guest clock, its charge paths with batching and the
// guest cycle scale, and device service in event-bounded steps up to a
// deadline at most 0x4000 cycles ahead.
#include "cycles.h"

#include "cycle_scale.h"
#include "interrupts.h"
#include "timers.h"
#include "core/base/psx_env.h"
#include "core/bios/idle_skip.h"
#include "core/bus/console_devices.h"
#include "core/bus/psx_memory.h"
#include "core/exec/overlay_hooks.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
// Moves the guest clock by charges, which may first collect in a batch or in a caller's
// accumulator, and brings the devices up to the clock when its deadline is reached. Service winds
// the clock back to where the devices stand, steps them from event to event up to the present and
// then sets the next deadline. The clock, batch, accumulator and deadline are shared globals, so
// charges in flight must be flushed before a device register is synchronised, and the plain-charge
// flag refreshed after its inputs change. Frozen windows, lockstep replay and conservative
// stepping branch off before normal service.
uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
int32_t g_event_step_conservative = 0;
uint64_t psx_attention_cycle = 0;
uint64_t psx_run_on_cycle = 0;
uint64_t psx_plain_charge_cycle = 0;
int32_t g_psx_block_ends_watched = 0;
int32_t g_psx_charge_plain = 0;

uint32_t *g_psx_cyc_local_acc = nullptr;
uint64_t g_psx_cycle_fast_limit = 0;
uint32_t psx_cycle_sample_period = 0;
void (*psx_cycle_sample_hook)(uint64_t now, uint32_t periods) = nullptr;
int32_t g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;
int32_t g_boot_state_cpu_timing_restored = 0;
}

namespace {

// Larger than any real horizon, so it drops out of every minimum taken over the devices.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kLocalAccMax = 0x0FFFFFFF;
constexpr uint64_t kWatchdogPeriod = 0x10000;
constexpr uint64_t kPcSamplePeriod = 0x100000;

// ---- The core's own devices on the time line ----
uint32_t timers_deadline()
{
    return timers_cycles_to_irq(kNoEvent);
}

uint32_t vblank_idle(uint32_t)
{
    return interrupts_cycles_to_vblank(); // the vblank always counts
}

uint32_t spu_idle(uint32_t i_mask)
{
    // With the SPU bit clear in I_MASK, its event raises nothing an idle guest could notice, so it
    // must not shorten the skip.
    return (i_mask & 0x200u) ? psx_spu_sample_event_cycles_to_next() : kNoEvent;
}

void spu_advance(uint32_t)
{
    // The cycle count can be ignored here because advance_devices has already added it to the
    // clock.
    psx_spu_sample_event_service();
}

// Until start-up registers the console's table: the core's devices alone.
constexpr PsxDeviceService kCoreDevices[] = {
    {"timers", timers_deadline, timers_cycles_to_irq, timers_advance},
    {"vblank", interrupts_cycles_to_vblank_service, vblank_idle, interrupts_advance_cycles},
    {"spu", psx_spu_sample_event_cycles_to_next, spu_idle, spu_advance},
};

const PsxDeviceTable kCoreTable = {interrupts_service_scheduled_events, kCoreDevices,
                                   sizeof kCoreDevices / sizeof kCoreDevices[0]};

// How far the devices have been serviced, and when the periodic hooks of
// service next run.
struct CycleService {
    uint64_t devices_synced_cycle;
    uint64_t owed_cycle; // where deferred reads left the devices owing
    // 0 means the sampler has not been armed yet; its first run only sets this.
    uint64_t next_cycle_sample;
    uint64_t next_watchdog;
    uint64_t next_pc_sample;
};

// A lockstep replay runs the clock from the recorded cycle with the live
// one put aside.
struct CycleReplay {
    uint8_t active;
    uint64_t live_cycle;
};

// The devices service drives: the console's table as start-up registered
// it, or the one installed in its place.
struct ServicedDevices {
    const PsxDeviceTable *console;
    // Equal to console unless psx_devices_install has put another table in its place.
    const PsxDeviceTable *driven;
};

struct CyclesState {
    CycleService service;
    CycleReplay replay;
    ServicedDevices devices;
};

// Nothing serviced yet, no replay, the core's own devices.
constexpr CyclesState cycles_power_on_state()
{
    CyclesState s{};
    s.devices = {&kCoreTable, &kCoreTable};
    return s;
}

CyclesState s_cycles = cycles_power_on_state();

// Read afresh at every use: a device may install another table while it is
// being serviced.
const PsxDeviceTable &driven()
{
    return *s_cycles.devices.driven;
}

void service_scheduled_events()
{
    if (driven().service_scheduled_events)
        driven().service_scheduled_events();
}

// Cycles to the nearest pending event of any device, I_MASK ignored. The
// horizons only look, so the table is read once.
uint32_t deadline_horizon()
{
    const PsxDeviceTable &table = driven();
    uint32_t next = kNoEvent;
    for (const PsxDeviceService *d = table.devices, *end = d + table.count; d != end; ++d)
        if (d->deadline_horizon)
            next = std::min(next, d->deadline_horizon());
    // An event due right now answers 0, which is raised to 1 so that a deadline built from it lies
    // ahead of the clock.
    return next ? next : 1;
}

uint32_t idle_horizon(uint32_t i_mask)
{
    const PsxDeviceTable &table = driven();
    uint32_t next = kNoEvent;
    for (const PsxDeviceService *d = table.devices, *end = d + table.count; d != end; ++d)
        if (d->idle_horizon)
            next = std::min(next, d->idle_horizon(i_mask));
    return next ? next : 1;
}

void advance_devices(uint32_t k)
{
    // The clock moves before the devices do, so each device sees the time at the end of its step.
    psx_cycle_count += k;
    for (uint32_t i = 0; i < driven().count; ++i)
        if (driven().devices[i].advance)
            driven().devices[i].advance(k);
}

// ---- Charging pieces ----
// Adds a flushed amount: merged with the batch, then added.
void add_merged(uint32_t n)
{
    n = psx_merge_batch_inline(n);
    if (n)
        psx_add_cycles_inline(n);
}

// Moves an accumulator's value v to the clock, with the accumulator
// detached meanwhile so that nothing re-enters it.
void flush_accumulator(uint32_t *acc, uint32_t v)
{
    *acc = 0;
    g_psx_cyc_local_acc = nullptr;
    add_merged(v);
    g_psx_cyc_local_acc = acc;
    psx_attention_now();
}

// The batched charge with a scale other than 1:1: scaled cycles may collect
// in the batch up to its limit.
void cyc_charge_scaled(uint32_t n)
{
    const uint32_t batch = g_psx_cyc_batch;
    // Unsigned wrap-around shows as a sum below the old batch; such a charge skips the batch
    // instead of losing 2^32 cycles.
    if (batch + n < batch) {
        psx_advance_cycles(n);
        return;
    }
    // An empty batch fixes its limit now: 40 with the deadline 40 cycles off, 64 with it 500 off.
    // A sum equal to the limit no longer fits and goes to the clock.
    if (batch == 0)
        g_psx_cyc_batch_limit = psx_cyc_batch_limit_now();
    if (batch + n < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = batch + n;
        psx_charge_plain_clear();
    }
    else
        psx_advance_cycles(n);
}

// The batched charge at 1:1 (or a scaled n that must not be batched).
void cyc_charge_plain(uint32_t n)
{
    if (psx_charge_slow_path()) {
        psx_advance_cycles(n);
        return;
    }
    // Charges made by a device during service move only the clock; going on to the batch or a
    // service check would re-enter the stepping.
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (uint32_t *acc = g_psx_cyc_local_acc) {
        const uint32_t v = *acc;
        // A sum that wraps or passes kLocalAccMax flushes the old value and leaves n as the new
        // content: 0x0FFFFFF0 plus 0x20 flushes 0x0FFFFFF0 and keeps 0x20.
        if (v + n >= v && v + n <= kLocalAccMax) {
            *acc = v + n;
            return;
        }
        flush_accumulator(acc, v);
        *acc = n;
        return;
    }
    if (!psx_cyc_batch_join(n))
        add_merged(n);
}

void run_cycle_sampler(uint64_t target)
{
    const uint32_t period = psx_cycle_sample_period;
    if (!period || !psx_cycle_sample_hook)
        return;
    uint64_t &next = s_cycles.service.next_cycle_sample;
    // Arms the sampler without calling the hook, on the first run and also when the next sample
    // lies over a period ahead, as after the clock went back.
    if (next == 0 || next > target + period) {
        next = target + period;
    } else if (target >= next) {
        // Periods passed since the last sample are reported in one call: with period 100, next 300
        // and target 520, k is 3 and next becomes 600.
        const uint64_t k = (target - next) / period + 1;
        next += k * period;
        psx_cycle_sample_hook(target, static_cast<uint32_t>(std::min<uint64_t>(k, 0xFFFFFFFFu)));
    }
}

void run_watchdog_hooks(uint64_t target)
{
    CycleService &service = s_cycles.service;
    if (target >= service.next_watchdog) {
        // Counted from target rather than from the old due time, so a long gap leads to one call
        // and not a burst.
        service.next_watchdog = target + kWatchdogPeriod;
        starvation_watchdog_check();
    }
    if (target >= service.next_pc_sample) {
        service.next_pc_sample = target + kPcSamplePeriod;
        starvation_ring_pc_sample();
    }
}

// Steps the devices from where they were synchronised to `target`, each step
// ending on the next device event (reached by a one-cycle advance).
void catch_up_devices(uint64_t target)
{
    // Winds the clock back so that devices reading it see the time of their own step; the steps
    // below bring it forward again.
    psx_cycle_count = s_cycles.service.devices_synced_cycle;
    for (;;) {
        // Runs before the exit test, so events that fall exactly on target are still handled.
        service_scheduled_events();
        if (psx_cycle_count >= target)
            break;
        const uint32_t remaining = static_cast<uint32_t>(std::min<uint64_t>(target - psx_cycle_count, kNoEvent));
        const uint32_t next = deadline_horizon();
        const uint32_t step = std::max(1u, std::min(next, remaining));
        // With the next event 100 away and 250 remaining, the devices advance 99 and then 1. With
        // the event 300 away, a single step of 250 ends before it and needs no split.
        if (step >= 2 && step == next) {
            advance_devices(step - 1);
            advance_devices(1);
        } else {
            advance_devices(step);
        }
    }
    // If charges by the devices carried the clock beyond target, the excess is left for the next
    // catch-up.
    s_cycles.service.devices_synced_cycle = target;
}

// Moves the batch and the local accumulator to the clock.
[[gnu::always_inline]] inline void batch_flush()
{
    if (uint32_t *acc = g_psx_cyc_local_acc)
        if (const uint32_t v = *acc)
            flush_accumulator(acc, v);
    if (const uint32_t batch = g_psx_cyc_batch) {
        // Emptied before the add, since psx_get_cycle_count would otherwise count these cycles
        // twice while the add runs.
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_add_cycles_inline(batch);
    }
    psx_charge_refresh_inline();
}

// Discards the charges in flight instead of moving them to the clock. Its callers have just
// replaced the clock or are about to, and those charges belong to the old time line.
void detach_batch_state()
{
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
}

} // namespace

extern "C" {

void psx_native_span_charge(uint32_t n)
{
    psx_block_charge_full_inline(n);
}

void psx_cpu_charge(uint32_t n)
{
    psx_block_charge_full_inline(n);
}

void psx_cycles_charge_refresh(void)
{
    psx_charge_refresh_inline();
}

void psx_advance_cycles(uint32_t n)
{
    add_merged(n);
}

void psx_cyc_charge(uint32_t n)
{
    // Scaling comes first, then the choice of path. With batching off the block charge takes n
    // unscaled. Otherwise n is scaled here and goes on as real clock cycles.
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        if (!g_psx_gcs_batch) {
            psx_block_charge_inline(n);
            return;
        }
        n = psx_gcs_scale_inline(n);
        // A small charge can scale to nothing: at scale 4, three single cycles yield 0 and the
        // fourth yields 1, as the fraction is carried over.
        if (!n)
            return;
        // Under replay, conservative stepping or device service the scaled amount falls through to
        // cyc_charge_plain, whose first two tests handle those cases without batching.
        if (!psx_charge_slow_path() && !psx_in_device_service) {
            cyc_charge_scaled(n);
            return;
        }
    }
    cyc_charge_plain(n);
}

void psx_cyc_batch_flush(void)
{
    batch_flush();
}

void psx_advance_cycles_slow(uint32_t n)
{
    // During a lockstep replay the clock moves only between psx_cycle_replay_begin and its end;
    // other charges are dropped so that the live clock stands still.
    if (g_ls_replay_active) {
        if (s_cycles.replay.active)
            psx_cycle_count += n;
        return;
    }
    if (n == 0)
        return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        // In a frozen window the deadline only paces the budget check; no device is stepped.
        if (psx_cycle_count >= psx_next_service_cycle)
            psx_cycle_freeze_check();
        return;
    }
    // Steps one cycle at a time, handling scheduled events after each, so no event can be passed
    // over.
    if (g_event_step_conservative) {
        service_scheduled_events();
        for (uint32_t i = 0; i < n; ++i) {
            advance_devices(1);
            service_scheduled_events();
        }
        s_cycles.service.devices_synced_cycle = psx_cycle_count;
        // A deadline of 0 has already passed, which keeps new batches at a limit of 1.
        psx_next_service_set(0);
        return;
    }
    psx_cycle_count += n;
    psx_service_if_due_inline();
}

void psx_devices_service_to_now(void)
{
    if (g_psx_guest_time_frozen) {
        psx_cycle_freeze_check();
        return;
    }
    // A device that asks for service while being stepped must not start a second catch-up inside
    // the first.
    if (psx_in_device_service)
        return;
    if (g_plp_cycle_diag)
        ++g_plp_svc_calls;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    // Taken once up front, because catch_up_devices rewinds the clock and devices may push it past
    // this point.
    const uint64_t target = psx_cycle_count;
    if (s_cycles.service.devices_synced_cycle < target)
        catch_up_devices(target);
    run_cycle_sampler(target);
    psx_devices_vidazeute_deadline();
    psx_in_device_service = 0;
    psx_cycles_charge_refresh();
    // Runs once the service flag is down and the deadline is set, so the hooks see a finished
    // service.
    run_watchdog_hooks(target);
}

uint32_t psx_devices_vidazeute_deadline(void)
{
    // Even with no event pending the devices are serviced at least every 0x4000 cycles.
    uint32_t d = std::min(deadline_horizon(), PSX_SERVICE_HORIZON_MAX);
    const uint64_t next_sample = s_cycles.service.next_cycle_sample;
    // A sample due sooner pulls the deadline in: with an event 9000 away and the sample 1200 away,
    // d is 1200. The test for a sample still ahead also keeps the subtraction from wrapping.
    if (psx_cycle_sample_period && next_sample > psx_cycle_count)
        d = static_cast<uint32_t>(std::min<uint64_t>(d, next_sample - psx_cycle_count));
    psx_next_service_set(psx_cycle_count + d);
    return d;
}

void psx_devices_mmio_sync(void)
{
    // Flushing may itself reach the deadline and service the devices, so the tests below must look
    // at the clock afterwards.
    batch_flush();
    // A frozen window gets its budget check, devices already level with the clock only a new
    // deadline, and lagging devices a full service.
    if (g_psx_guest_time_frozen)
        psx_cycle_freeze_check();
    else if (s_cycles.service.devices_synced_cycle == psx_cycle_count)
        psx_devices_vidazeute_deadline();
    else
        psx_devices_service_to_now();
}

void psx_devices_mmio_sync_if_due(void)
{
    batch_flush();
    if (psx_devices_nothing_due())
        return;
    psx_devices_mmio_sync();
}

void psx_devices_mmio_sync_deferred(void)
{
    batch_flush();
    // Deferral needs a running clock with no event due and no exact stepping; in the other cases
    // the devices are brought up now.
    if (psx_charge_slow_path() || !psx_devices_nothing_due()) {
        psx_devices_mmio_sync();
        return;
    }
    // A later deferred read overwrites this with its own, later cycle, and one catch-up then
    // covers the whole stretch.
    s_cycles.service.owed_cycle = psx_cycle_count;
}

void psx_devices_settle(void)
{
    CycleService &service = s_cycles.service;
    const uint64_t owed = service.owed_cycle;
    // Also returns when nothing was ever deferred, since an owed cycle of 0 is never beyond the
    // synced one.
    if (owed <= service.devices_synced_cycle || psx_in_device_service)
        return;
    const uint64_t now = psx_cycle_count;
    const uint32_t batch = g_psx_cyc_batch;
    uint32_t *acc = g_psx_cyc_local_acc;
    const uint32_t held = acc ? *acc : 0;
    // The charges in flight are put aside because they belong to the present, while the devices
    // are stepped in the past; left in place, psx_get_cycle_count would add them to each step's
    // time.
    g_psx_cyc_batch = 0;
    if (acc)
        *acc = 0;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    catch_up_devices(owed);
    psx_in_device_service = 0;
    // With now 1000 and 900 owed, a catch-up in which devices charged 5 ends at 905, so the clock
    // resumes at 1005.
    psx_cycle_count = now + (psx_cycle_count - owed); // what the devices charged
    g_psx_cyc_batch = batch;
    if (acc)
        *acc = held;
}

uint32_t psx_idle_cycles_to_next_observable_event(void)
{
    // The horizons count from where the devices stand, so devices left behind would give an answer
    // that is off by the stretch they owe.
    psx_devices_settle();
    return idle_horizon(i_mask);
}

uint32_t devices_cycles_to_next_idle_event(void)
{
    psx_devices_settle();
    return idle_horizon(i_mask);
}

uint64_t psx_devices_synced_cycle(void)
{
    return s_cycles.service.devices_synced_cycle;
}

// These indices follow the order of kCoreDevices; a change there must be matched here.
const PsxDeviceService psx_timers_device = kCoreDevices[0];
const PsxDeviceService psx_vblank_device = kCoreDevices[1];
const PsxDeviceService psx_spu_sample_device = kCoreDevices[2];

void psx_devices_register_console(const PsxDeviceTable *table)
{
    ServicedDevices &devices = s_cycles.devices;
    devices.console = table ? table : &kCoreTable;
    // Registering also ends any table put in place by psx_devices_install.
    devices.driven = devices.console;
}

void psx_devices_install(const PsxDeviceTable *table)
{
    s_cycles.devices.driven = table ? table : s_cycles.devices.console;
}

const char *psx_event_step_conservative_env_init(void)
{
    const char *value = psx_env_text("PSX_EVENT_STEP_CONSERVATIVE");
    // Only a leading '1' switches the mode on; other text, or no value, leaves the flag as it was.
    // The text is returned for the caller's use.
    if (value && value[0] == '1')
        g_event_step_conservative = 1;
    psx_cycles_charge_refresh();
    return value;
}

int psx_cycle_replay_begin(uint64_t recorded)
{
    CycleReplay &replay = s_cycles.replay;
    // Refuses outside a lockstep replay, and refuses to nest, since a second begin would overwrite
    // the saved live clock.
    if (!g_ls_replay_active || replay.active)
        return 0;
    replay.live_cycle = psx_cycle_count;
    psx_cycle_count = recorded;
    replay.active = 1;
    psx_attention_now();
    return 1;
}

uint64_t psx_cycle_replay_end(void)
{
    // Read before the live clock comes back. Without an open replay this is simply the current
    // clock.
    const uint64_t replayed = psx_cycle_count;
    CycleReplay &replay = s_cycles.replay;
    if (replay.active) {
        psx_cycle_count = replay.live_cycle;
        replay.active = 0;
        psx_attention_now();
    }
    return replayed;
}

// Runs after a snapshot has replaced the clock and device state, and rebuilds from the new clock
// what was derived from the old. The clock must therefore already hold the restored value.
void psx_cycles_resync_after_restore(CPUState *cpu)
{
    detach_batch_state();
    // The restored devices match the restored clock, so no catch-up is owed from the old position.
    s_cycles.service.devices_synced_cycle = psx_cycle_count;
    s_cycles.service.owed_cycle = 0; // the devices' own state came from the snapshot
    psx_next_service_set(0);
    psx_attention_now();
    memory_store_pages_watch_all(); // the restored tracking state decides afresh
    psx_in_device_service = 0;
    psx_idle_skip_resync_after_restore(psx_cycle_count);
    if (cpu && !g_boot_state_cpu_timing_restored) {
        // Both units count as ready now; a ready cycle from another time line could lie far ahead
        // and stall the guest.
        cpu->muldiv_ready_cycle = psx_cycle_count;
        cpu->gte_ready_cycle = psx_cycle_count;
        for (int i = 0; i <= PSX_LD_CONSUME; ++i)
            cpu->load_delay[i] = 0;
        cpu->load_delay[PSX_LD_PREV_TARGET] = PSX_LD_DUMMY_REG;
        cpu->load_delay[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
        cpu->load_latency = 0;
    }
    // The flag holds for one restore, so the next snapshot must set it again to keep its timing
    // fields.
    g_boot_state_cpu_timing_restored = 0;
    psx_cycles_charge_refresh();
    g_psx_overlay.discard_load_delay();
    g_psx_overlay.resync_after_restore();
}

void psx_cycles_reset_for_boot(void)
{
    detach_batch_state();
    psx_cycle_count = 0;
    psx_next_service_set(0);
    psx_attention_now();
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    // Sample, watchdog and owed cycles are absolute times and would lie ahead of a clock restarted
    // at 0. The device tables and replay state are kept.
    s_cycles.service = cycles_power_on_state().service;
    psx_cycles_charge_refresh();
}

void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_ring_reset(void) {}
void starvation_ring_dump(void) {}

uint64_t starvation_ring_total(void)
{
    return 0;
}

// Reports no entry and leaves the caller's buffer untouched, in line with a total of 0.
int starvation_ring_get(uint32_t, void *)
{
    return 0;
}

void psx_cycles_watchdog_fire(void)
{
    starvation_watchdog_check();
}

void psx_cycles_pc_sample_fire(void)
{
    starvation_ring_pc_sample();
}

} // extern "C"
