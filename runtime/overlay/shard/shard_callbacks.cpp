// The runtime table handed to native overlay shards and BIOS modules, and
// the small runtime functions that exist only to be placed in it: the call
// bridge, the interrupt check points, the cycle charge and the bad-entry
// report; and the record of inline fast paths handed to the shards that ask
// for it.
#include "shard_internal.h"

#include "psx_bios.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/time/icache.h"
#include "core/time/load_timing.h"
#include "core/bios/idle_skip.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_cull_sites.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gpu/widescreen/ws_tags.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "overlay/overlay_loader.h"
#include "overlay/patch_sites.h"

namespace {

PsxOverlayCallbacks s_callbacks;

// A call from shard code to an entry of its own library: through the loader
// alone when nothing the dispatcher looks at first could claim the callee.
int call_entry(CPUState *cpu, uint32_t target)
{
    if ((g_psx_call_bail | static_cast<int32_t>(g_rfe_escape_pending) | g_psx_mod_guest_functions |
         g_psx_entry_watch) != 0 ||
        psx_mod_calls_hooked() || g_psx_bios_hle_hook || g_psx_func_override_hook)
        return 0;
    cpu->pc = 0;
    return overlay_loader_call_native(cpu, target);
}

// Shard code's view of plain RAM, taken by the rule translated code takes it
// by. Shard code calls no translated function directly, so the view that
// translated code hands to its direct callees stays as it is.
PsxFastRam fast_ram(const CPUState *cpu)
{
    return psx_fast_ram_open(cpu);
}

const PsxOverlayFast s_fast = {&psx_cycle_count, &psx_run_on_cycle, &psx_attention_cycle,
                               call_entry,        fast_ram,          &g_guest_store_count};

const PsxPgxpHooks s_pgxp = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv, psx_pgxp_cop2};

constexpr uint32_t kCdromLine = 1u << 2;

// The mod runtime's hooks, which live above this layer.
int mod_function_entry(CPUState *cpu, uint32_t address)
{
    return g_psx_host.mod_dispatch_guest_function(cpu, address);
}

void mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word)
{
    g_psx_host.mod_instruction(cpu, pc, word);
}

uint32_t mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address)
{
    return g_psx_host.mod_memory_address(cpu, pc, word, address);
}

int mod_try_function_replacement(CPUState *cpu, uint32_t address)
{
    return g_psx_host.mod_try_function_replacement(cpu, address);
}

enum class Check { Skip, NothingPending, Deliver };

// Steps 2 to 5 of a check: Deliver when it goes on to delivery.
Check check_wanted(CPUState *cpu)
{
    shard::State &s = shard::state();
    shard::IrqOptions &o = s.irq;
    if (o.unit_defer && s.call_unit_depth > 0) {
        ++s.n.ci_skip_unit;
        return Check::Skip;
    }
    const bool rate_skip = o.suppress && (o.rate_limit == 0 || ++o.calls % o.rate_limit != 0);
    const bool cd_only = o.cdrom_only && (i_stat & i_mask) == kCdromLine;
    bool skip = rate_skip || cd_only;
    if (!skip && o.budget) {
        const uint64_t now = psx_cycle_count;
        if (o.have_last_check && now - o.last_check < o.budget)
            skip = true;
        else {
            o.last_check = now;
            o.have_last_check = 1;
        }
    }
    if (skip) {
        ++s.n.irq_suppressed;
        ++s.n.ci_skip_supp;
        return Check::Skip;
    }
    if (!(i_stat & i_mask)) {
        ++s.n.ci_skip_none;
        return Check::NothingPending;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & 1u) || !(sr & (1u << 10))) {
        ++s.n.ci_skip_sr;
        return Check::Skip;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s.n.ci_skip_deliv;
        return Check::Skip;
    }
    ++s.n.ci_enter;
    return Check::Deliver;
}

// Delivers with the CD-ROM line held back when that option is on.
template <typename Deliver> void deliver(Deliver d)
{
    const bool hold = shard::state().irq.defer_cdrom && (i_stat & kCdromLine);
    if (hold)
        i_stat &= ~kCdromLine;
    d();
    if (hold)
        i_stat |= kCdromLine;
}

bool inside_innermost(uint32_t address)
{
    shard::State &s = shard::state();
    if (s.active_depth <= 0)
        return false;
    const shard::Candidate &c = s.cand[s.active_stack[s.active_depth - 1]];
    if ((address & 0xE0000000u) != c.segment)
        return false;
    return shard::candidate_holds(c, address & 0x1FFFFFFFu);
}

} // namespace

extern "C" {

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t ret)
{
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, target, ret);
    g_exec_phase = phase;
}

void overlay_ci_wrapper(CPUState *cpu)
{
    if (check_wanted(cpu) == Check::Deliver)
        deliver([cpu] { psx_check_interrupts(cpu); });
}

// Shard code calls this at a backward branch once the attention deadline
// is reached. With nothing pending the runtime's own check still runs when
// the deadline has passed, for its upkeep and the next deadline, as at a
// block end of translated code.
void overlay_ci_at_wrapper(CPUState *cpu, uint32_t resume)
{
    const Check check = check_wanted(cpu);
    if (check == Check::NothingPending && psx_attention_due())
        psx_check_interrupts_at(cpu, resume);
    if (check != Check::Deliver)
        return;
    const bool quiet = resume == cpu->gpr[31] || inside_innermost(resume);
    if (quiet)
        ++g_idle_note_suppress;
    deliver([cpu, resume] { psx_check_interrupts_at(cpu, resume); });
    if (quiet)
        --g_idle_note_suppress;
}

void overlay_cpu_charge(uint32_t cycles)
{
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        const uint64_t scaled = static_cast<uint64_t>(cycles) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = static_cast<uint32_t>(scaled & 0xFFFFu);
        cycles = static_cast<uint32_t>(scaled >> 16);
        if (cycles == 0)
            return;
    }
    if (g_psx_cyc_batch) {
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (static_cast<uint64_t>(cycles) + batch <= 0xFFFFFFFFu) {
            cycles += batch;
        } else {
            psx_cycle_count += batch;
            if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
                psx_devices_service_to_now();
        }
    }
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles_slow(cycles);
        return;
    }
    psx_cycle_count += cycles;
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

void psx_native_bad_entry(CPUState *, uint32_t owner, uint32_t pc)
{
    shard::State &s = shard::state();
    s.bad_entry = 1;
    s.n.bad_entry_owner = owner;
    s.n.bad_entry_pc = pc;
    ++s.n.bad_entry_count;
}

const void *overlay_loader_callbacks(void)
{
    shard::fill_callbacks(&s_callbacks);
    return &s_callbacks;
}
}

namespace shard {

void fill_callbacks(PsxOverlayCallbacks *t)
{
    *t = PsxOverlayCallbacks{};
    t->dispatch_call_probed = overlay_dispatch_call_probed;
    t->ci_wrapper = overlay_ci_wrapper;
    t->ci_at_wrapper = overlay_ci_at_wrapper;
    t->cpu_charge = overlay_cpu_charge;
    t->gte_execute = gte_execute;
    t->syscall = psx_syscall;
    t->unknown_dispatch = psx_unknown_dispatch;
    t->restore_state_escape = psx_restore_state_escape;
    t->call_bail = &g_psx_call_bail;
    t->bail_first = &g_psx_bail_first;
    t->bail_resolved = &g_psx_bail_resolved;
    t->ws_x_margin = psx_ws_x_margin;
    t->ws_sprite_tag = reinterpret_cast<PsxOverlayAnyFn>(psx_ws_sprite_tag);
    t->ws_backdrop_x = reinterpret_cast<PsxOverlayAnyFn>(psx_ws_backdrop_x);
    t->ws_backdrop_value = reinterpret_cast<PsxOverlayAnyFn>(psx_ws_backdrop_value);
    t->native_bad_entry = psx_native_bad_entry;
    t->cyc_load_word_slow = psx_cyc_load_word_slow;
    t->cyc_load_half_slow = psx_cyc_load_half_slow;
    t->cyc_load_byte = psx_cyc_load_byte;
    t->cyc_lwc2_read = psx_cyc_lwc2_read;
    t->icache_fetch = psx_icache_fetch_fn;
    t->muldiv_set = psx_muldiv_set;
    t->muldiv_stall = psx_muldiv_stall;
    t->mult_latency_s = psx_mult_latency_s;
    t->mult_latency_u = psx_mult_latency_u;
    t->gte_stall = psx_gte_stall;
    t->gte_read = psx_gte_read;
    t->slice_block = psx_slice_block_impl;
    t->gte_read_data = gte_read_data;
    t->gte_read_ctrl = gte_read_ctrl;
    t->gte_write_data = gte_write_data;
    t->gte_write_ctrl = gte_write_ctrl;
    t->rfe_mark_escape = psx_rfe_mark_escape;
    t->ws_player_x_bound = psx_ws_player_x_bound;
    t->gte_precision_store_word = gte_precision_store_word;
    t->ws_depth_bound = psx_ws_depth_bound;
    t->ws_plane_nx = psx_ws_plane_nx;
    t->ws_xclip_bound = psx_ws_xclip_bound;
    t->ws_cull_keep_result = psx_ws_cull_keep_result;
    t->ws_aspect_cone_result = psx_ws_aspect_cone_result;
    t->ws_angle_widen = psx_ws_angle_widen;
    t->game_text_native_ok = psx_game_text_native_ok;
    t->pgxp = &s_pgxp;
    t->ws_screen_x_bound = psx_ws_screen_x_bound;
    t->mod_function_entry = mod_function_entry;
    t->debug_last_store_pc = &g_debug_last_store_pc;
    t->ws_masked_reject = psx_ws_masked_reject;
    t->ws_nclip_branch = psx_ws_nclip_branch;
    t->ws_cull_scale = psx_ws_cull_scale;
    t->gte_nclip_exact_sign = gte_nclip_exact_sign;
    t->mod_instruction = mod_instruction;
    t->mod_memory_address = mod_memory_address;
    t->mod_immediate_select = psx_mod_immediate_select;
    t->mod_try_function_replacement = mod_try_function_replacement;
}

const PsxOverlayFast *fast_paths()
{
    return &s_fast;
}

} // namespace shard
