// Frozen and uncharged windows. While one is open, charges still move the
// clock but the devices are not serviced; the freeze check runs at every
// would-be service instead and enforces the window's budget.
#include "cycle_freeze.h"

#include "cycle_scale.h"
#include "cycles.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"

extern "C" {
int32_t g_psx_guest_time_frozen = 0;
}

namespace {

// The open window: where it started, its budget (0: none) and what an
// overrun of a frozen window calls; an uncharged window thaws instead.
struct CycleFreezeWindow {
    uint64_t start;
    uint64_t limit;
    void (*overrun)(uint64_t budget);
    uint8_t uncharged_active;
    uint8_t uncharged_thawed; // the budget ran out and time flows again
};

CycleFreezeWindow s_cycle_freeze;

bool window_open()
{
    return g_psx_guest_time_frozen || g_psx_render_pass_active || s_cycle_freeze.uncharged_active;
}

void save_state(PsxCycleFreezeState *s)
{
    uint32_t gcs[3];
    psx_guest_cycle_scale_snapshot(gcs);
    s->cycle = psx_cycle_count;
    s->next_service = psx_next_service_cycle;
    s->fast_limit = g_psx_cycle_fast_limit;
    s->batch = g_psx_cyc_batch;
    s->batch_limit = g_psx_cyc_batch_limit;
    s->local_acc = g_psx_cyc_local_acc;
    s->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    s->in_service = static_cast<uint32_t>(psx_in_device_service);
    s->bb_defer = static_cast<uint32_t>(g_psx_cyc_bb_defer);
    s->gcs_frac = gcs[0];
    s->gcs_open = gcs[1];
    s->gcs_ram_open = gcs[2];
}

// Common opening: the batch and accumulator start empty, the devices wait.
void open_window(PsxCycleFreezeState *state, uint64_t budget)
{
    save_state(state);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_in_device_service = 0;
    s_cycle_freeze.start = psx_cycle_count;
    s_cycle_freeze.limit = budget;
    g_psx_guest_time_frozen = 1;
    psx_attention_now();
    psx_next_service_set(psx_cycle_count + PSX_SERVICE_HORIZON_MAX);
    g_psx_cycle_fast_limit = 0;
}

void restore_clock(const PsxCycleFreezeState *s)
{
    psx_cycle_count = s->cycle;
    psx_next_service_set(s->next_service);
    psx_attention_now();
    g_psx_cycle_fast_limit = s->fast_limit;
}

void restore_charging(const PsxCycleFreezeState *s)
{
    g_psx_cyc_batch = s->batch;
    g_psx_cyc_batch_limit = s->batch_limit;
    psx_cycles_charge_refresh();
    g_psx_cyc_local_acc = s->local_acc;
    if (s->local_acc)
        *s->local_acc = s->local_acc_value;
    psx_in_device_service = static_cast<int32_t>(s->in_service);
    g_psx_cyc_bb_defer = static_cast<int32_t>(s->bb_defer);
}

} // namespace

extern "C" {

void psx_cycle_freeze_check(void)
{
    psx_next_service_set(psx_cycle_count + PSX_SERVICE_HORIZON_MAX);
    g_psx_cycle_fast_limit = 0;
    if (!s_cycle_freeze.limit || psx_cycle_count - s_cycle_freeze.start <= s_cycle_freeze.limit)
        return;
    if (s_cycle_freeze.uncharged_active) {
        // Thaw: from here time flows and the window's cycles stay charged.
        g_psx_guest_time_frozen = 0;
        s_cycle_freeze.limit = 0;
        s_cycle_freeze.uncharged_thawed = 1;
        psx_next_service_set(0);
    } else if (void (*overrun)(uint64_t) = s_cycle_freeze.overrun) {
        s_cycle_freeze.overrun = nullptr;
        overrun(s_cycle_freeze.limit);
    }
}

int psx_cycle_freeze_begin(PsxCycleFreezeState *state, uint64_t budget, void (*overrun)(uint64_t))
{
    if (!state || window_open())
        return 0;
    open_window(state, budget);
    s_cycle_freeze.overrun = overrun;
    g_psx_render_pass_active = 1;
    memory_store_pages_watch_all(); // render-pass stores are redirected
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreezeState *state)
{
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    s_cycle_freeze.overrun = nullptr;
    s_cycle_freeze.limit = 0;
    if (!state)
        return;
    restore_clock(state);
    restore_charging(state);
    const uint32_t gcs[3] = {state->gcs_frac, state->gcs_open, state->gcs_ram_open};
    psx_guest_cycle_scale_restore(gcs);
}

int psx_cycle_uncharged_begin(PsxCycleFreezeState *state, uint64_t budget)
{
    if (!state || window_open())
        return 0;
    open_window(state, budget);
    s_cycle_freeze.overrun = nullptr;
    s_cycle_freeze.uncharged_active = 1;
    s_cycle_freeze.uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void)
{
    return s_cycle_freeze.uncharged_active ? psx_cycle_count + g_psx_cyc_batch - s_cycle_freeze.start : 0;
}

int psx_cycle_uncharged_end(PsxCycleFreezeState *state)
{
    const bool thawed = s_cycle_freeze.uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    s_cycle_freeze.uncharged_active = 0;
    s_cycle_freeze.uncharged_thawed = 0;
    s_cycle_freeze.limit = 0;
    if (!state)
        return 0;
    if (!thawed)
        restore_clock(state);
    restore_charging(state);
    return thawed ? 0 : 1;
}

} // extern "C"
