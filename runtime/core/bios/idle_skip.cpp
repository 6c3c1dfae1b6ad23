// Idle skip: the configuration start-up installs and the detector that the
// interrupt check offers every quiet check point to.
//
// A loop head is observed over its visits: the first visit names it, the
// second takes a snapshot of the registers, and from then on every visit
// compares the registers, the stores and the cycles of the iteration just
// ended with the pattern of the iteration before. A pattern confirmed by
// four matching iterations is skipped up to the next device event.
#include "idle_skip.h"

#include "core/base/psx_env.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/exec/overlay_hooks.h"
#include "core/time/cycles.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kNoStore = 0xFFFFFFFFu;
constexpr int kNoProgress = -2;   // the iteration changed more than one register
constexpr int kNoRegChange = -1;  // the iteration changed no register
constexpr uint32_t kMaxQuantum = 0x8000;
constexpr uint32_t kMaxInnerChecks = 8;
constexpr uint32_t kStreakToConfirm = 3;
constexpr uint32_t kStreakCap = 999999;
constexpr uint64_t kMaxSkipCycles = 1200000;

// Stand-ins for the bus's tracker words until start-up installs them.
struct IdleTrackerDummies {
    int32_t track;
    uint32_t last_address;
    uint32_t last_value;
};

// The loop head being observed and what its last visit saw.
struct IdleObservation {
    uint32_t pc;          // 0: none
    bool have_snap;
    uint32_t gpr[32];     // registers 1..31 at the last visit
    uint32_t hi, lo;
    uint64_t last_cycle, last_stores, last_mmio;
    uint32_t edges;       // inner check points since the last head visit
    uint32_t store_addr;  // the last iteration's counter word, kNoStore: none
    int32_t store_val;
};

// The iteration the loop repeats.
struct IdlePattern {
    uint32_t quantum;     // cycles per iteration
    int progress_reg;     // kNoProgress, kNoRegChange or the counting register
    int progress_delta;
    int mem_progress;     // the iteration counts the memory word down
    uint32_t iter_edges;  // inner check points per iteration
    uint32_t streak;      // consecutive matching iterations
};

// One visit's reading of the guest.
struct IdleVisit {
    uint64_t now, stores;
    uint32_t store_addr;  // kNoStore when the iteration stored nothing
    int32_t store_val;
};

IdleTrackerDummies s_dummies;
IdleSkipConfig s_config = {nullptr, &s_dummies.track, &s_dummies.last_address, &s_dummies.last_value, {}, 0, 0};
IdleObservation s_obs = {0, false, {}, 0, 0, 0, 0, 0, 0, kNoStore, 0};
IdlePattern s_pat = {0, kNoProgress, 0, 0, 0, 0};

void reset_pattern()
{
    s_pat.streak = 0;
    s_pat.quantum = 0;
    s_pat.progress_reg = kNoProgress;
    s_pat.progress_delta = 0;
    s_pat.mem_progress = 0;
}

void clear_observation()
{
    s_obs.pc = 0;
    s_obs.have_snap = false;
    s_obs.edges = 0;
}

void set_tracking(int32_t on)
{
    *s_config.track = on;
    if (on)
        memory_store_pages_watch_all(); // every store is noted from now on
}

bool is_audited_site(uint32_t pc)
{
    const uint32_t *begin = s_config.sites, *end = begin + s_config.site_count;
    return std::find(begin, end, pc) != end;
}

bool ext_enabled()
{
    if (g_idle_skip_ext < 0)
        g_idle_skip_ext = psx_env_flag("PSX_IDLE_SKIP_EXT", PSX_ENV_BEGINS_WITH_1);
    return g_idle_skip_ext != 0;
}

// The switch first: with memory-counter loops off (the usual case) the
// tracker is not looked at.
bool memory_tracking_usable()
{
    return ext_enabled() && s_config.host_write && !idle_skip_tracker_is_dummy();
}

// Nothing can be observed while execution is not plain translated code.
bool unobservable(uint32_t pc)
{
    return pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_psx_overlay.precise_mode_active() || g_ls_mode;
}

bool ram_or_scratchpad(uint32_t address)
{
    return (address & 0x1F800000u) == 0 || (address & 0x1FFFFC00u) == 0x1F800000u;
}

void take_snapshot(const CPUState *cpu)
{
    std::memcpy(s_obs.gpr, cpu->gpr, sizeof s_obs.gpr);
    s_obs.hi = cpu->hi;
    s_obs.lo = cpu->lo;
}

void restart_at(uint32_t pc, const IdleVisit &v)
{
    s_obs.pc = pc;
    reset_pattern();
    s_obs.have_snap = false;
    s_obs.store_addr = kNoStore;
    s_obs.edges = 0;
    s_obs.last_cycle = v.now;
    s_obs.last_stores = v.stores;
    s_obs.last_mmio = g_mmio_access_count;
}

// The iteration's store, when it is one the detector can follow: exactly one
// word store into RAM or the scratchpad, at a counter site. False: restart.
bool read_store(bool counter_site, IdleVisit &v)
{
    v.store_addr = kNoStore;
    v.store_val = 0;
    if (v.stores == s_obs.last_stores)
        return true;
    if (!counter_site || v.stores - s_obs.last_stores != 1)
        return false;
    const uint32_t h = *s_config.last_address;
    if ((h & 3) || !ram_or_scratchpad(h))
        return false;
    v.store_addr = h;
    v.store_val = static_cast<int32_t>(*s_config.last_value);
    return true;
}

// What changed in the registers since the snapshot: the counting register
// (or kNoRegChange / kNoProgress) and its change.
int register_progress(const CPUState *cpu, int *delta)
{
    *delta = 0;
    if (cpu->hi != s_obs.hi || cpu->lo != s_obs.lo)
        return kNoProgress;
    int differing = 0, r = 0;
    for (int i = 1; i < 32 && differing < 2; ++i)
        if (cpu->gpr[i] != s_obs.gpr[i]) {
            ++differing;
            r = i;
        }
    if (differing == 0)
        return kNoRegChange;
    if (differing == 2)
        return kNoProgress;
    *delta = static_cast<int32_t>(cpu->gpr[r] - s_obs.gpr[r]);
    return *delta == -1 ? r : kNoProgress;
}

// Whether the memory counter went on counting down by 1 (and, with a
// counting register, in step with it).
bool memory_progress_ok(const CPUState *cpu, const IdleVisit &v, int x)
{
    return v.store_addr == s_obs.store_addr && v.store_val >= 2 &&
           s_obs.store_val == static_cast<int32_t>(static_cast<uint32_t>(v.store_val) + 1) &&
           (x <= 0 || static_cast<int32_t>(cpu->gpr[x]) == v.store_val);
}

// Compares this iteration with the pattern; true when the pattern is
// confirmed. Records the iteration's length in *quantum (0: none) and
// whether it counted memory down in *mem.
bool match_pattern(const CPUState *cpu, const IdleVisit &v, uint32_t *quantum, int *mem)
{
    int delta = 0;
    int x = register_progress(cpu, &delta);
    bool failed = false;
    *mem = 0;
    if (v.store_addr == kNoStore) {
        if (s_obs.store_addr != kNoStore)
            x = kNoProgress;
    } else {
        failed = !memory_progress_ok(cpu, v, x);
        *mem = 1;
    }
    const uint32_t q = static_cast<uint32_t>(v.now - s_obs.last_cycle);
    if (failed || x == kNoProgress || q == 0 || q > kMaxQuantum) {
        reset_pattern();
        *quantum = 0;
        *mem = 0;
        return false;
    }
    *quantum = q;
    if (q == s_pat.quantum && x == s_pat.progress_reg && delta == s_pat.progress_delta &&
        *mem == s_pat.mem_progress && s_obs.edges == s_pat.iter_edges) {
        if (s_pat.streak > kStreakCap)
            return true;
        return s_pat.streak++ >= kStreakToConfirm;
    }
    s_pat.quantum = q;
    s_pat.progress_reg = x;
    s_pat.progress_delta = delta;
    s_pat.mem_progress = *mem;
    s_pat.streak = 1;
    return false;
}

void note_iteration(const CPUState *cpu, const IdleVisit &v)
{
    s_obs.store_addr = v.store_addr;
    s_obs.store_val = v.store_val;
    s_pat.iter_edges = s_obs.edges;
    take_snapshot(cpu);
    s_obs.edges = 0;
    s_obs.last_cycle = v.now;
    s_obs.last_stores = v.stores;
    s_obs.last_mmio = g_mmio_access_count;
}

// Whole iterations of q cycles to skip, 0 for none.
uint32_t iterations_to_skip(const CPUState *cpu, uint32_t q, int mem)
{
    const bool edges = s_pat.iter_edges != 0;
    uint32_t budget = devices_cycles_to_next_idle_event();
    if (edges || mem) {
        const uint64_t synced = psx_devices_synced_cycle();
        const uint64_t since = psx_cycle_count > synced ? psx_cycle_count - synced : 0;
        if (budget <= since)
            return 0;
        budget -= static_cast<uint32_t>(since);
    }
    if (budget <= q)
        return 0;
    uint32_t n = edges ? (budget - 1) / q : static_cast<uint32_t>((uint64_t{budget} + q - 1) / q);
    const int x = s_pat.progress_reg;
    if (x > 0) {
        const uint32_t r = cpu->gpr[x];
        n = std::min(n, r ? r - 1 : 0u);
    }
    if (mem)
        n = std::min(n, s_obs.store_val >= 2 ? static_cast<uint32_t>(s_obs.store_val) - 1 : 0u);
    if (uint64_t{q} * n > kMaxSkipCycles)
        return 0;
    return n;
}

void skip(CPUState *cpu, uint32_t pc, uint32_t q, uint32_t n, int mem)
{
    const int x = s_pat.progress_reg;
    if (x > 0)
        cpu->gpr[x] -= n;
    if (mem)
        s_config.host_write(s_obs.store_addr, static_cast<uint32_t>(s_obs.store_val) - n);
    ++g_idle_skip_count;
    g_idle_skip_cycles += uint64_t{q} * n;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = q;
    psx_advance_cycles(q * n);

    // The pattern must be confirmed again from here.
    s_pat.streak = 0;
    take_snapshot(cpu);
    if (mem)
        s_obs.store_val = static_cast<int32_t>(static_cast<uint32_t>(s_obs.store_val) - n);
    else
        s_obs.store_addr = kNoStore;
    s_obs.have_snap = true;
    s_obs.last_cycle = psx_cycle_count;
    s_obs.last_stores = g_guest_store_count;
    s_obs.last_mmio = g_mmio_access_count;
}

// A visit of the observed loop head with a snapshot taken. It and the
// first snapshot stay out of line: most checks restart the observation, and
// that path then keeps to few registers.
[[gnu::noinline]] void head_visit(CPUState *cpu, uint32_t pc, const IdleVisit &v)
{
    uint32_t q = 0;
    int mem = 0;
    const bool confirmed = match_pattern(cpu, v, &q, &mem);
    note_iteration(cpu, v);
    if (!confirmed || (!mem && s_pat.iter_edges))
        return;
    if (const uint32_t n = iterations_to_skip(cpu, q, mem))
        skip(cpu, pc, q, n, mem);
}

// The second visit: the loop head's first snapshot.
[[gnu::noinline]] void first_snapshot(const CPUState *cpu, const IdleVisit &v)
{
    take_snapshot(cpu);
    s_obs.have_snap = true;
    s_obs.store_addr = v.store_addr;
    s_obs.store_val = v.store_val;
    s_pat.iter_edges = s_obs.edges;
    reset_pattern();
    s_obs.edges = 0;
    s_obs.last_cycle = v.now;
    s_obs.last_stores = v.stores;
}

// In line in the detector's note, which every watched check makes.
inline int skip_enabled()
{
    if (g_psx_host.netplay_active() || g_psx_host.selfcheck_enabled())
        return 0;
    if (g_idle_skip_enabled < 0)
        g_idle_skip_enabled = psx_env_flag("PSX_IDLE_SKIP", PSX_ENV_BEGINS_WITH_1);
    return g_idle_skip_enabled;
}

} // namespace

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
int32_t g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

int psx_idle_skip_is_enabled(void)
{
    return skip_enabled();
}

// Without audited sites or memory-counter tracking, a note that is not at
// the observed head with the same access count restarts, clears or does
// nothing.
int psx_idle_notes_restart(void)
{
    return g_idle_note_suppress || (!s_config.audited_only && !memory_tracking_usable());
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter write)
{
    s_config.host_write = write;
}

void psx_idle_skip_set_store_tracker(int32_t *track_flag, uint32_t *last_address, uint32_t *last_value)
{
    s_config.track = track_flag ? track_flag : &s_dummies.track;
    s_config.last_address = last_address ? last_address : &s_dummies.last_address;
    s_config.last_value = last_value ? last_value : &s_dummies.last_value;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int count)
{
    s_config.site_count = sites && count > 0 ? std::min(count, kIdleSkipMaxSites) : 0;
    std::copy_n(sites, s_config.site_count, s_config.sites);
}

void psx_idle_skip_set_audited_only(int on)
{
    clear_observation();
    reset_pattern();
    s_config.audited_only = on != 0;
    if (on)
        set_tracking(0);
}

void psx_idle_skip_resync_after_restore(uint64_t now)
{
    clear_observation();
    reset_pattern();
    s_obs.last_cycle = now;
}

void psx_idle_note_check(CPUState *cpu, uint32_t pc)
{
    if (g_idle_note_suppress || g_ls_replay_active)
        return;
    const bool audited_only = s_config.audited_only != 0;
    if (!skip_enabled()) {
        if (audited_only)
            set_tracking(0);
        return;
    }
    if (audited_only && !is_audited_site(pc)) {
        if (s_obs.pc || s_obs.have_snap || s_obs.edges) {
            clear_observation();
            reset_pattern();
        }
        set_tracking(0);
        return;
    }
    if (unobservable(pc)) {
        clear_observation();
        s_pat.streak = 0;
        if (audited_only)
            set_tracking(0);
        return;
    }

    const uint32_t head = s_obs.pc;
    const bool tracking = memory_tracking_usable();
    set_tracking(tracking ? 1 : 0);
    bool counter_site = false;
    if (tracking && is_audited_site(head ? head : pc)) {
        if (head && pc != head && s_obs.edges < kMaxInnerChecks && g_mmio_access_count == s_obs.last_mmio) {
            ++s_obs.edges; // an inner check point of the loop
            return;
        }
        counter_site = true;
    }

    IdleVisit v = {psx_cycle_count, g_guest_store_count, kNoStore, 0};
    if (!read_store(counter_site, v)) {
        restart_at(pc, v);
        return;
    }
    if (pc == head && g_mmio_access_count == s_obs.last_mmio) {
        if (s_obs.have_snap)
            head_visit(cpu, pc, v);
        else
            first_snapshot(cpu, v);
        return;
    }
    restart_at(pc, v);
}
}

const IdleSkipConfig &idle_skip_config()
{
    return s_config;
}

bool idle_skip_tracker_is_dummy()
{
    return s_config.track == &s_dummies.track || s_config.last_address == &s_dummies.last_address ||
           s_config.last_value == &s_dummies.last_value;
}
