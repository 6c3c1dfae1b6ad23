// Overlay dispatch: whether a native shard function may run at a guest
// address, proved against live RAM before it runs, with a negative cache
// for repeated misses, and the call bridge the interpreter uses.
#include "shard_internal.h"
#include "shard_loader.h"

#include "core/bus/code_tracking.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "overlay/overlay_loader.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Calls below this physical address (the kernel's) are never compared.
constexpr uint32_t kShadowFloor = 0x10000;

// The top three address bits select the segment: 0 is KUSEG's low 512 MB, 0x80000000 KSEG0 and
// 0xA0000000 KSEG1. Masking with 0x1FFFFFFF gives the same physical address in all three.
bool valid_segment(uint32_t s)
{
    return s == 0x00000000u || s == 0x80000000u || s == 0xA0000000u;
}

// Code of the translated image that nothing wrote over.
bool clean_text(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= 0x10000u && phys < g_overlay_region_floor && !dirty_ram_is_dirty(address);
}

// Links are row numbers plus one, so that 0 ends a chain and row k - 1 is read. The bucket comes
// from the physical address, but the match is on the full address, so a row for another segment
// doesn't count.
bool lazy_names(uint32_t address)
{
    shard::State &s = shard::state();
    for (int32_t k = s.lazy_entry_head[shard::entry_bucket(address & 0x1FFFFFFFu)]; k; k = s.lazy[k - 1].next_entry)
        if (s.lazy[k - 1].e.entry == address)
            return true;
    return false;
}

// The 0 tells the caller that no native code ran for this address and that it has to be
// interpreted. Dispatches outside KSEG0 are counted a second time, apart.
int interp_exit(uint32_t address)
{
    shard::State &s = shard::state();
    ++s.n.disp_interp;
    if (address < 0x80000000u || address >= 0xA0000000u)
        ++s.n.segment_alias_interp;
    return 0;
}

int handled_exit(uint32_t address)
{
    if (address < 0x80000000u || address >= 0xA0000000u)
        ++shard::state().n.segment_native;
    return 1;
}

// The interrupt check after a native dispatch, at most one per cycle
// budget when one is set.
void post_pump(CPUState *cpu)
{
    // The budget and last_check are shared with check_wanted in the callbacks, so a check made
    // there at a backward branch also delays this one. A budget of 0 lets every dispatch check.
    shard::IrqOptions &o = shard::state().irq;
    const uint64_t now = psx_cycle_count;
    if (o.budget && o.have_last_check && now - o.last_check < o.budget) {
        ++shard::state().n.irq_suppressed;
        return;
    }
    o.last_check = now;
    o.have_last_check = 1;
    // A nonzero pc is where the guest goes on, so the check is given it as the resume address;
    // with 0 there is no such address to pass.
    if (cpu->pc)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

// Runs a valid candidate at its entry; 1 when it ran the guest code.
int run_native(CPUState *cpu, int id, uint32_t address)
{
    shard::State &s = shard::state();
    shard::Candidate &c = s.cand[id];
    auto &ring = s.ring[s.ring_pos];
    // The slot number is kept because nested native calls move ring_pos on. The entry is written
    // before the call with returned at 0, so a dump taken during the call, or after a crash in it,
    // shows the function as unfinished.
    const uint32_t slot = s.ring_pos;
    ring = {c.address, c.crc, 0, ++s.ring_seq, 0};
    s.ring_pos = (s.ring_pos + 1) % shard::kRingCap;
    ++s.n.native_calls_total;
    // Native calls nest, so the caller's address is put back on return; storing 0 there would hide
    // an outer function that is still running.
    const uint32_t enclosing = shard::g_native_inprogress.load(std::memory_order_relaxed);
    shard::g_native_inprogress.store(c.address, std::memory_order_relaxed);
    // At the cap the id isn't stored and the depth stays there, which keeps writes inside
    // active_stack.
    if (s.active_depth < shard::kActiveCap)
        s.active_stack[s.active_depth] = id;
    ++s.active_depth;
    if (s.active_depth > shard::kActiveCap)
        s.active_depth = shard::kActiveCap;
    ++s.n.disp_native;
    if (s.hot_kept) {
        // A table of 256 slots without probing: a different address landing on a slot takes it
        // over with a count of 1. Address 0x10008 gives (0x4002 * 177) & 0xFF, which is slot 98.
        auto &h = s.hot[((c.address >> 2) * 177) & 0xFF];
        h.count = h.address == c.address ? h.count + 1 : 1;
        h.address = c.address;
    }
    const int32_t phase = g_exec_phase;
    const bool fingerprint = overlay_fp_enabled() != 0;
    uint32_t in_regs[PSX_OVERLAY_FP_REGS];
    // The registers have to be copied before the call, since the function works on cpu in place
    // and the log needs both states.
    if (fingerprint)
        overlay_regs_snap(in_regs, cpu);
    shard::call_fn(cpu, c);
    if (fingerprint)
        overlay_fp_log(c.address, in_regs, cpu, 1);
    // call_fn sets the phase to 2, and the caller's phase has to be back before the interrupt
    // check below runs.
    g_exec_phase = phase;
    if (s.irq.post_pump)
        post_pump(cpu);
    if (s.active_depth > 0)
        --s.active_depth;
    s.ring[slot].returned = 1;
    shard::g_native_inprogress.store(enclosing, std::memory_order_relaxed);
    // The flag is raised by psx_native_bad_entry during the call. It is cleared at once, or the
    // next native run would be rejected as well, and the native count is taken back so that the
    // dispatch counts once, as interpreted.
    if (s.bad_entry) {
        s.bad_entry = 0;
        --s.n.disp_native;
        return interp_exit(address);
    }
    return handled_exit(address);
}

// The resume-path probe's outcomes (see overlay_loader_cps_probe_get).
enum ProbeOutcome : int32_t {
    // kProbeFound stands only until run_checked decides on a resume and writes one of the later
    // outcomes over it.
    kProbeFound = -1, kProbeNone = 0, kProbeNative = 2, kProbeDeviceTouch = 3, kProbeNativeOff = 4, kProbeShadow = 5,
};

// The native gate, then the run: at the entry, or resuming at address
// inside the function. A resume with the probe on it records how the
// decision fell in *probe.
int run_checked(CPUState *cpu, int id, uint32_t address, bool resume, int32_t *probe = nullptr)
{
    shard::State &s = shard::state();
    const shard::Candidate &c = s.cand[id];
    int32_t ignored = 0;
    int32_t &outcome = probe ? *probe : ignored;
    // This comes before every other gate, so a candidate marked device_touch is neither run
    // natively nor compared, whatever the options say.
    if (c.device_touch) {
        outcome = kProbeDeviceTouch;
        return interp_exit(address);
    }
    // sh.cand holds the id plus one. When the function under comparison is resumed, it goes
    // straight on natively; the gates below would otherwise send the rest of its run to the
    // interpreter.
    if (resume && s.sh.running && s.sh.cand == id + 1) {
        outcome = kProbeNative;
        cpu->pc = address;
        return run_native(cpu, id, address);
    }
    // With no diff_addr set, each candidate is compared until it has 32 passes and then falls
    // through to the ordinary gates. With one set, shadow_related alone decides and the passes
    // don't matter.
    if (s.diff_mode && c.address >= kShadowFloor && (s.diff_addr ? shard::shadow_related(id) : c.diff_passes < 32)) {
        if (resume) {
            outcome = kProbeShadow;
            ++s.sh.diffgate_interp;
            return interp_exit(address);
        }
        // Only one comparison runs at a time: a callee entered during one skips this and meets the
        // native gate like any other call.
        if (!s.sh.running)
            return shard::shadow_compare(cpu, id, address) ? handled_exit(address) : interp_exit(address);
    }
    // A resume is blocked by either address, the function's entry or the point inside it.
    // would_run_native counts the runs that only this gate held back.
    if (!s.native_exec || overlay_native_blocked(c.address) || (resume && overlay_native_blocked(address))) {
        outcome = kProbeNativeOff;
        ++s.n.would_run_native;
        return interp_exit(address);
    }
    outcome = kProbeNative;
    // The pc tells the function where inside itself to go on. At an entry it is left as the caller
    // set it.
    if (resume)
        cpu->pc = address;
    return run_native(cpu, id, address);
}

// The resume path met the probe's address with range candidate id (-1 for
// none): counts the hit (once a dispatch) and records what was found. The
// candidates counted are those not blacklisted with a range holding the
// address.
void probe_hit(uint32_t phys, int id, bool count)
{
    shard::State &s = shard::state();
    auto &p = s.cps;
    // Adding the bool counts the first pass only, so a dispatch that loads a region and looks
    // again still adds 1.
    p.count += count;
    p.index = id;
    p.in_range = 0;
    for (int k = 0; k < s.cand_n; ++k) {
        const shard::Candidate &c = s.cand[k];
        p.in_range += c.state != 2 && shard::candidate_holds(c, phys);
    }
    p.found = id >= 0 ? s.cand[id].address : 0;
    p.nranges = id >= 0 ? s.cand[id].count : -1;
    p.matched = id >= 0 ? 1 : -1; // the range lookup answers only a candidate that is valid now
    p.outcome = id >= 0 ? kProbeFound : kProbeNone;
}

// A miss holds only while nothing that could turn it into a hit has changed: the code, watched and
// loader generations must all equal those stored with it. One slot serves many addresses, so a
// newer miss replaces an older one.
bool miss_cached(uint32_t address)
{
    shard::State &s = shard::state();
    const uint32_t *m = s.miss[(address >> 2) & (shard::kMissSlots - 1)];
    return m[0] == address && m[1] == g_dirty_ram_code_gen && m[2] == s.watched_gen && m[3] == s.loader_gen;
}

// Dispatch calls this after the region load was tried, so the generations stored are the ones in
// force once that attempt was over.
void remember_miss(uint32_t address)
{
    shard::State &s = shard::state();
    uint32_t *m = s.miss[(address >> 2) & (shard::kMissSlots - 1)];
    m[0] = address;
    m[1] = g_dirty_ram_code_gen;
    m[2] = s.watched_gen;
    m[3] = s.loader_gen;
}

// The first valid candidate of the address's chain in this segment, -1 when
// none.
int valid_candidate(uint32_t segment, uint32_t phys, bool *indexed)
{
    shard::State &s = shard::state();
    // indexed reports that the physical address starts a chain, even when no candidate on it is
    // valid or in this segment. Dispatch then makes no range search, so a known entry is not taken
    // for a point inside another function.
    const int head = shard::cand_head(phys);
    *indexed = head >= 0;
    for (int id = head; id >= 0; id = s.cand[id].next)
        if (s.cand[id].segment == segment && shard::cand_valid(id))
            return id;
    return -1;
}

// A candidate or a lazy row names the callee in its segment.
bool known_callee(uint32_t target)
{
    // This asks only whether the callee has a name here, not whether its code still matches RAM;
    // that proof is left to the dispatch that follows. It is enough to turn unknown targets away
    // early.
    shard::State &s = shard::state();
    for (int id = shard::cand_head(target & 0x1FFFFFFFu); id >= 0; id = s.cand[id].next)
        if (s.cand[id].segment == (target & 0xE0000000u))
            return true;
    return lazy_names(target);
}

// The dispatch of a call the bridge has not approved: a valid candidate
// found at once is approved until the approval epoch moves (nothing it
// depends on can change before: a write to its pages, a load, a
// registration, a blacklisting and a restore all raise it); anything else
// takes the whole dispatch.
int dispatch_approving(CPUState *cpu, uint32_t target, shard::Approval &approval)
{
    // A cached miss skips the lookup, except for clean text, for which dispatch neither reads nor
    // writes the miss cache.
    if (clean_text(target) || !miss_cached(target)) {
        bool indexed = false;
        const int id = valid_candidate(target & 0xE0000000u, target & 0x1FFFFFFFu, &indexed);
        if (id >= 0) {
            // The approval is stored before the run. If the callee's own run raises the epoch, by
            // a write to its code for instance, the approval has lapsed by the time of the next
            // call.
            approval = {target, id, shard::state().approval_epoch};
            return run_checked(cpu, id, target, false);
        }
    }
    return overlay_loader_dispatch(cpu, target);
}

} // namespace

namespace shard {

// Calls may cross libraries, so the caller's pending flush runs before the callee starts, and the
// callee's own runs after it ends. Nested calls put pending_flush back before they return, so each
// level finds its own again. An owner at or beyond kCacheCap has no flush.
void call_fn(CPUState *cpu, Candidate &c)
{
    State &s = state();
    void (*const outer_flush)(void) = s.pending_flush;
    if (outer_flush)
        outer_flush();
    s.pending_flush = c.owner < kCacheCap ? s.flush[c.owner] : nullptr;
    g_exec_phase = 2;
    c.fn(cpu);
    if (s.pending_flush)
        s.pending_flush();
    s.pending_flush = outer_flush;
}

} // namespace shard

extern "C" {

// Returns 1 when native code handled the address and 0 when the caller must interpret it. The
// order is a valid candidate at the entry, then in cps mode a candidate whose range holds the
// address, then one attempt to load the region followed by a second look.
int overlay_loader_dispatch(CPUState *cpu, uint32_t address)
{
    if (!overlay_loader_active())
        return 0;
    shard::State &s = shard::state();
    const uint32_t segment = address & 0xE0000000u;
    if (!valid_segment(segment))
        return interp_exit(address);
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Clean text bypasses the miss cache and never causes a region load, since its code is the
    // translated image and not an overlay.
    const bool clean = clean_text(address);
    if (!clean && miss_cached(address))
        return interp_exit(address);
    const bool probing = s.cps.pc && s.cps.pc == phys;
    bool retry = true;
    for (;;) {
        bool indexed = false;
        const int id = valid_candidate(segment, phys, &indexed);
        if (id >= 0)
            return run_checked(cpu, id, address, false);
        int range = -1;
        if (!indexed && g_psx_cps_mode) {
            range = shard::overlay_find_by_range(segment, phys);
            if (probing)
                probe_hit(phys, range, retry);
        }
        // Only an address past the entry is resumed. A function entered at 0x100000 with a range
        // that holds 0x100040 is run with pc set to 0x80100040 when that address is dispatched.
        if (range >= 0 && s.cand[range].address != phys)
            return run_checked(cpu, range, address, true, probing ? &s.cps.outcome : nullptr);
        // retry falls to false after a successful load, so the loop makes two passes at most even
        // if the loaded region still has no match.
        if (retry && !clean && shard::try_load_region(segment, phys)) {
            retry = false;
            continue;
        }
        break;
    }
    if (!clean)
        remember_miss(address);
    return interp_exit(address);
}

// A shortcut for calls: 0 means the caller has to take the full dispatcher, either because nothing
// is known of the target or because the run was refused.
int overlay_loader_call_native(CPUState *cpu, uint32_t target)
{
    if (!overlay_loader_active() || !shard::state().native_exec || !valid_segment(target & 0xE0000000u))
        return 0;
    shard::State &s = shard::state();
    shard::Approval &approval = s.approvals[(target >> 2) & (shard::kApprovalSlots - 1)];
    // Slots are shared between targets, so both fields are compared: the target tells whose
    // approval it is, and the epoch whether it still holds.
    const bool approved = approval.epoch == s.approval_epoch && approval.target == target;
    // Leaving here costs no count: an unknown callee raises neither disp_interp nor a miss entry,
    // so the full dispatcher can count it itself.
    if (!approved && !known_callee(target))
        return 0;
    // The option is read once, so the depth is lowered exactly when it was raised, even if the
    // setting changes during the call. While the depth is above 0, check_wanted can hold
    // interrupts back until the outermost call returns.
    const bool unit = overlay_unit_defer_enabled() != 0;
    if (unit)
        ++s.call_unit_depth;
    const int r = approved ? run_checked(cpu, approval.id, target, false) : dispatch_approving(cpu, target, approval);
    if (unit)
        --s.call_unit_depth;
    return r;
}

int overlay_unit_defer_enabled(void)
{
    return shard::g_shard && shard::g_shard->unit_defer;
}

uint32_t overlay_loader_native_inprogress(void)
{
    return shard::g_native_inprogress.load(std::memory_order_relaxed);
}

// The address is ignored. valid is set to 0 to say that the result, the last checksum computed or
// 0, is not vouched for as that of the code at this address.
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t *valid)
{
    if (valid)
        *valid = 0;
    return shard::g_shard ? shard::g_shard->n.last_crc : 0;
}

void overlay_loader_counts(PsxOverlayLoaderCounts *out)
{
    std::memset(out, 0, sizeof *out);
    if (!shard::g_shard)
        return;
    const shard::State &s = *shard::g_shard;
    out->disp_native = s.n.disp_native;
    out->disp_interp = s.n.disp_interp;
    out->would_run_native = s.n.would_run_native;
    out->segment_native = s.n.segment_native;
    out->segment_alias_interp = s.n.segment_alias_interp;
    out->rehashes = s.n.rehashes;
    out->revalidations = s.n.revalidations;
    out->invalidations = s.n.invalidations;
    out->bad_entry_count = s.n.bad_entry_count;
    out->block_hits = s.n.block_hits;
    out->ci_enter = s.n.ci_enter;
    out->ci_skip_supp = s.n.ci_skip_supp;
    out->irq_rate_limit = s.irq.rate_limit;
    out->candidates = s.cand_n;
    out->libraries = s.ndlls;
    out->cache_rows = s.rows_n;
}

// Outputs may be null, and without loader state they get zeros or empty text. The strings are cut
// to fit and still terminated. The checked list needs both checked and count, and count receives
// the number copied, at most checked_cap.
void overlay_loader_get_status(int *active, int *registered, int *checked_count, char *cache_dir, int cache_size,
                               char *game_id, int id_size, uint32_t *checked, int checked_cap, int *count,
                               uint32_t *last_crc, int *file_found)
{
    const shard::State *s = shard::g_shard;
    if (active)
        *active = s ? s->active : 0;
    if (registered)
        *registered = s ? static_cast<int>(s->n.valid_count) : 0;
    if (checked_count)
        *checked_count = s ? s->nchecked : 0;
    if (last_crc)
        *last_crc = s ? s->n.last_crc : 0;
    if (file_found)
        *file_found = s && s->rows_n > 0;
    if (cache_dir && cache_size > 0)
        std::snprintf(cache_dir, static_cast<size_t>(cache_size), "%s", s ? s->root : "");
    if (game_id && id_size > 0)
        std::snprintf(game_id, static_cast<size_t>(id_size), "%s", s ? s->game : "");
    if (checked && count) {
        *count = 0;
        for (int i = 0; s && i < s->nchecked && i < checked_cap; ++i)
            checked[(*count)++] = s->checked[i];
    }
}

void overlay_loader_get_counters(int *loads, uint32_t *invalidations, uint32_t *no_manifest, uint64_t *disp_native,
                                 uint64_t *disp_interp, uint64_t *stale_blocked, uint32_t *last_write_pc,
                                 uint32_t *last_write_addr, uint32_t *last_write_size, int *loads_again,
                                 uint32_t *revalidations)
{
    // The last write reported is the one that last blacklisted a function, not the latest store of
    // the guest.
    overlay_loader_get_selfmod(nullptr, last_write_pc, last_write_addr, last_write_size);
    const shard::Counters zero{};
    const shard::Counters &n = shard::g_shard ? shard::g_shard->n : zero;
    const int libraries = shard::g_shard ? shard::g_shard->ndlls : 0;
    for (int *out : {loads, loads_again})
        if (out)
            *out = libraries;
    if (invalidations)
        *invalidations = n.invalidations;
    if (no_manifest)
        *no_manifest = static_cast<uint32_t>(n.no_manifest);
    if (disp_native)
        *disp_native = n.disp_native;
    if (disp_interp)
        *disp_interp = n.disp_interp;
    if (stale_blocked)
        *stale_blocked = n.stale_blocked;
    if (revalidations)
        *revalidations = n.revalidations;
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr, uint64_t *deliv,
                                     uint64_t *enter)
{
    const shard::Counters zero{};
    const shard::Counters &n = shard::g_shard ? shard::g_shard->n : zero;
    // Apart from enter, each value counts one way check_wanted ends without delivery; enter counts
    // the checks that went on to it.
    for (auto [out, value] : {std::pair{unit, n.ci_skip_unit}, std::pair{supp, n.ci_skip_supp},
                              std::pair{none, n.ci_skip_none}, std::pair{sr, n.ci_skip_sr},
                              std::pair{deliv, n.ci_skip_deliv}, std::pair{enter, n.ci_enter}})
        if (out)
            *out = value;
}

void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us)
{
    const auto &t = shard::state().load_time;
    if (total_us)
        *total_us = t.total_us;
    if (max_us)
        *max_us = t.max_us;
    if (last_us)
        *last_us = t.last_us;
}

int overlay_loader_registered_count(void)
{
    return static_cast<int>(shard::state().n.valid_count);
}

uint64_t overlay_loader_gen_fastpath(void)
{
    return shard::state().n.gen_fastpath;
}

int overlay_loader_range_link_count(void)
{
    return shard::state().range_pages.n;
}

int overlay_loader_range_index_overflow(void)
{
    return shard::state().range_pages.overflow;
}

int overlay_loader_lazy_manifest_count(void)
{
    return shard::state().lazy_n;
}

int overlay_loader_lazy_manifest_overflow(void)
{
    return shard::state().lazy_overflow;
}

uint64_t overlay_loader_candidate_overflow(void)
{
    return shard::state().n.overflow;
}

uint64_t overlay_loader_pair_aliases(void)
{
    return shard::state().n.pair_aliases;
}

uint64_t overlay_loader_segment_alias_interp(void)
{
    return shard::state().n.segment_alias_interp;
}

uint64_t overlay_loader_segment_native(void)
{
    return shard::state().n.segment_native;
}

uint32_t overlay_loader_get_inprogress(void)
{
    return overlay_loader_native_inprogress();
}

void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count)
{
    const shard::Counters &n = shard::state().n;
    if (owner)
        *owner = n.bad_entry_owner;
    if (pc)
        *pc = n.bad_entry_pc;
    if (count)
        *count = n.bad_entry_count;
}

void overlay_loader_image_warm(int32_t *pending, uint64_t *loaded)
{
    if (pending)
        *pending = shard::warm_pending();
    if (loaded)
        *loaded = shard::warm_loaded();
}

int overlay_loader_call_unit_depth(void)
{
    return shard::g_shard ? shard::g_shard->call_unit_depth : 0;
}

// The crash report's section, read through the loader's getters.
void overlay_loader_report_diag(PsxOverlayLoaderDiag *out)
{
    *out = PsxOverlayLoaderDiag{};
    out->inprogress = overlay_loader_native_inprogress();
    out->load_freeze = overlay_loader_load_frozen();
    overlay_loader_get_status(&out->active, &out->valid_count, &out->regions_checked, nullptr, 0, nullptr, 0, nullptr,
                              0, nullptr, &out->last_crc, &out->last_file_found);
    // Two different figures: valid_count above falls as candidates are blacklisted, while this one
    // comes from the reload counters.
    uint32_t registered = 0;
    overlay_loader_get_reload_debug(nullptr, nullptr, &registered, nullptr, nullptr, nullptr, nullptr, nullptr);
    out->registered = static_cast<int32_t>(registered);
    int loads = 0;
    uint32_t invalidations = 0, revalidations = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &out->disp_native, &out->disp_interp,
                                &out->stale_blocked, nullptr, nullptr, nullptr, nullptr, &revalidations);
    out->loads = static_cast<uint64_t>(loads);
    out->invalidations = invalidations;
    out->revalidations = revalidations;
}
}

extern "C" {

// Writes the ring as JSON, newest call first. The result is the length built; when even the header
// doesn't fit, it is the length the header needed, which is larger than size.
int overlay_loader_dump_native_ring(char *buf, int size)
{
    const shard::State &s = shard::state();
    const size_t cap = size > 0 ? static_cast<size_t>(size) : 0;
    int n = std::snprintf(buf, cap,
                          "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
                          "\"recent\":[",
                          s.native_exec, static_cast<unsigned long long>(s.n.native_calls_total),
                          static_cast<unsigned long long>(s.n.would_run_native),
                          shard::g_native_inprogress.load(std::memory_order_relaxed));
    // An entry takes under 140 characters even with its largest numbers, so stopping at that
    // margin keeps every entry whole and leaves room for the closing brackets.
    for (int i = 0; i < shard::kRingCap && n >= 0 && static_cast<size_t>(n) + 140 < cap; ++i) {
        // Adding kRingCap keeps the index from going negative. With ring_pos at 3 the first slot
        // read is 2, the last one written.
        const auto &e = s.ring[(s.ring_pos + shard::kRingCap - 1 - i) % shard::kRingCap];
        // Sequence numbers start at 1, so a 0 marks a slot that was never filled, and all older
        // ones are empty too.
        if (e.seq == 0)
            break;
        n += std::snprintf(buf + n, cap - n, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,"
                           "\"returned\":%d}",
                           i ? "," : "", e.address, e.crc, e.frame, static_cast<unsigned long long>(e.seq),
                           static_cast<int>(e.returned));
    }
    if (n >= 0 && static_cast<size_t>(n) < cap)
        n += std::snprintf(buf + n, cap - n, "]}");
    return n;
}

// Reading also starts a new period: all counts go to zero. The addresses may stay, because the
// next call in a slot gives a count of 1 whether or not the address matches. On a tie the lower
// slot wins.
uint64_t overlay_loader_take_hot_native(uint32_t *address, uint64_t *count)
{
    if (!shard::g_shard || !shard::g_shard->hot_kept)
        return 0;
    auto &hot = shard::g_shard->hot;
    int best = 0;
    for (int i = 1; i < 256; ++i)
        best = hot[i].count > hot[best].count ? i : best;
    const uint64_t taken = hot[best].count;
    if (address)
        *address = hot[best].address;
    if (count)
        *count = taken;
    for (auto &h : hot)
        h.count = 0;
    return taken;
}

int psx_overlay_posix_scan_cache_dir(void)
{
    return 0;
}

int psx_overlay_posix_find_other_cache_tag(void)
{
    return 0;
}

void *psx_overlay_posix_library_open(const char *)
{
    return nullptr;
}

void *psx_overlay_posix_library_symbol(void *, const char *)
{
    return nullptr;
}

void *psx_overlay_posix_library_entry(void *, uint32_t)
{
    return nullptr;
}

void psx_overlay_posix_library_close(void *) {}

// Only the physical part is kept, so a dispatch through any segment meets the probe. Physical
// address 0 turns it off, since dispatch takes a zero pc for no probe. Setting an address also
// discards what was recorded for the last one.
void overlay_loader_cps_probe_set(uint32_t pc)
{
    shard::State &s = shard::state();
    s.cps = {pc & 0x1FFFFFFFu, 0, 0, -2, -1, -1, -1, 0};
}

void overlay_loader_cps_probe_get(uint32_t *pc, uint64_t *count, uint32_t *found, int *index, int *nranges,
                                  int *matched, int *outcome, int *in_range)
{
    const auto &p = shard::state().cps;
    if (pc)
        *pc = p.pc;
    if (count)
        *count = p.count;
    if (found)
        *found = p.found;
    if (index)
        *index = p.index;
    if (nranges)
        *nranges = p.nranges;
    if (matched)
        *matched = p.matched;
    if (outcome)
        *outcome = p.outcome;
    if (in_range)
        *in_range = p.in_range;
}
}
