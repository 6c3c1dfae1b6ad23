// The inert netplay rollback interface.
#include "netplay_rollback.h"

extern "C" {
// Gives callers of the rollback and scheduling interface fixed answers, so they link and run with
// no session behind them. Nothing here keeps state: the actions have empty bodies, and the queries
// return constants or hand back their argument. The calls therefore need no order, and a query may
// come before psx_netplay_rb_bind or after psx_netplay_rb_shutdown with the same result. Only
// psx_netplay_rb_cpu_for_present_digest and np_sched_on_remote_miss write anything, and they write
// only through the caller's pointers.
void psx_netplay_rb_bind(void) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(void) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(void) {}
void psx_netplay_rb_boot_dig0_note_peer(void) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(void) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(void) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(void) {}
void np_sched_note_episode_boundary(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}

int psx_netplay_rb_top_level_resume_active(void)
{
    return 0;
}

// Neither argument is looked at, and nothing is stored through the second one, so a variable the
// caller passes there keeps its earlier value.
uint32_t psx_netplay_rb_recover_null_pc(void *, uint32_t *)
{
    return 0;
}

int psx_netplay_rb_begin_rewind(void)
{
    return 0;
}

int psx_netplay_rb_tip_extend(void)
{
    return 0;
}

int psx_netplay_rb_rewind_suppressed(void)
{
    return 0;
}

int psx_netplay_rb_fmv_defer_rewind(void)
{
    return 0;
}

int psx_netplay_rb_fmv_media_active(void)
{
    return 0;
}

int psx_netplay_rb_lockstep_no_invent(void)
{
    return 0;
}

int psx_netplay_rb_fmv_settle_active(void)
{
    return 0;
}

int psx_netplay_rb_fmv_desync_hold(void)
{
    return 0;
}

int psx_netplay_rb_post_fmv_heal_eligible(void)
{
    return 0;
}

int psx_netplay_rb_fmv_episode_unsafe(void)
{
    return 0;
}

int psx_netplay_rb_media_kf_probe_match(void)
{
    return 0;
}

int psx_netplay_rb_media_kf_on_ready(void)
{
    return 0;
}

int psx_netplay_rb_media_kf_busy(void)
{
    return 0;
}

int psx_netplay_rb_take_promote_sweep(void)
{
    return 0;
}

int psx_netplay_rb_fmv_unlock_grace_active(void)
{
    return 0;
}

int psx_netplay_rb_boot_dig0_gate(void)
{
    return 0;
}

int psx_netplay_rb_boot_dig0_mismatch_since_ms(void)
{
    return 0;
}

int psx_netplay_rb_active(void)
{
    return 0;
}

int psx_netplay_rb_is_resimulating(void)
{
    return 0;
}

int psx_netplay_rb_tip_holding(void)
{
    return 0;
}

int psx_netplay_rb_episode_target(void)
{
    return 0;
}

int psx_netplay_rb_tip_hold_invent_slack(void)
{
    return 0;
}

int psx_netplay_rb_tip_hold_rereplay_pending(void)
{
    return 0;
}

int psx_netplay_rb_tip_hold_rereplay_from(void)
{
    return 0;
}

int psx_netplay_rb_tip_runway(void)
{
    return 0;
}

int psx_netplay_rb_ignore_peer_frame_commit(void)
{
    return 0;
}

int psx_netplay_rb_abort_resim_core_mismatch(void)
{
    return 0;
}

int psx_netplay_rb_load_pending(void)
{
    return 0;
}

int psx_netplay_rb_baseline_fork_cap(void)
{
    return 0;
}

// The answer is the same on every call, so a loop that waits for it to become nonzero would not
// end.
int psx_netplay_rb_try_admit(void)
{
    return 0;
}

int psx_netplay_rb_confirmed_frontier(void)
{
    return 0;
}

int psx_netplay_rb_confirmed_remaining(void)
{
    return 0;
}

int psx_netplay_rb_episode_count(void)
{
    return 0;
}

int psx_netplay_rb_take_replay_ticks(void)
{
    return 0;
}

int psx_netplay_rb_replay_ticks_total(void)
{
    return 0;
}

int psx_netplay_rb_phase(void)
{
    return 0;
}

int psx_netplay_rb_snap_count(void)
{
    return 0;
}

int psx_netplay_rb_sticky_bb_pc(void)
{
    return 0;
}

int psx_netplay_rb_rtt_estimate_ms(void)
{
    return 0;
}

int np_sched_pre_admit(void)
{
    return 0;
}

// If either pointer is null, dst is left as it was, so the caller must not take its contents for a
// fresh copy.
void psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src)
{
    if (!dst || !src)
        return;
    *dst = *src;
    // Contexts that differ only in pc become identical here. The change is made to dst after the
    // copy, so src keeps its pc unless both pointers name the same object.
    dst->pc = 0;
}

uint32_t np_sched_wire_for_sim(uint32_t value)
{
    return value;
}

// One of two int queries that answer 1; the other is np_sched_on_remote_miss.
int np_sched_real_delay_enabled(void)
{
    return 1;
}

// The five numbers do not affect the result. The caller may pass null for reason when it wants
// only the answer.
int np_sched_on_remote_miss(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char **reason)
{
    // Points at a string literal, which lives for the whole run and must be neither freed nor
    // modified.
    if (reason)
        *reason = "stub";
    return 1;
}

// Never null, so the result can go straight to string functions; it is a literal and must not be
// freed.
const char *np_sched_admit_stall_tag(void)
{
    return "";
}
}
