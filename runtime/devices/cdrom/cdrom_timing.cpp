// CD-ROM timing on the guest clock: the sector period at each speed and
// acceleration, the holds that keep an accelerated stream from outrunning
// the guest, data-ready interrupts that arrive while another interrupt is
// unacknowledged, the device hook with its fixed order of work, the
// deadline reported to the scheduler, and the cap on CD delays after a save
// state was loaded.
#include "cdrom.h"
#include "cdrom_internal.h"

#include "core/base/psx_env.h"
#include "core/bus/console_devices.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kStartSingle = 903168;
constexpr uint32_t kStartDouble = 451584;
constexpr uint32_t kSeekFar = 1806336;
constexpr uint32_t kSeekNear = 2048;
constexpr uint32_t kTickCycles = 33868;
constexpr int32_t kInstantRateMax = 4096;
constexpr int32_t kBoostVblanks = 180;
constexpr uint32_t kSavestateCap = 4096;

bool double_speed()
{
    return (g_cdrom.regs.mode_reg & kCdModeDoubleSpeed) != 0;
}

bool realtime_stream()
{
    return g_cdrom.xa.active || (g_cdrom.regs.mode_reg & (kCdModeXaAdpcm | kCdModeXaFilter));
}

uint32_t instant_period()
{
    return kCdFrameCycles / uint32_t(std::max(1, g_cdrom.speed.instant_max_per_frame));
}

// x divided by the speed divisor, or one instant-mode slot; never below the
// 500-cycle floor.
uint32_t divided(uint32_t x)
{
    uint32_t p = x;
    if (g_cdrom.speed.divisor == 0)
        p = instant_period();
    else if (g_cdrom.speed.divisor > 0)
        p = x / uint32_t(g_cdrom.speed.divisor);
    return std::max(p, kCdMinAccelDelay);
}

uint32_t stream_period(uint32_t base)
{
    if (realtime_stream())
        return base;
    if (cdrom_warm_route_active())
        return std::max(kCdFrameCycles / uint32_t(std::max(1, cdrom_warm_route_rate())), kCdMinAccelDelay);
    return divided(base);
}

// The guest has not taken the last sector yet.
bool consumer_busy()
{
    return g_cdrom.irq.pending_dataready || (g_cdrom.regs.irq_flag && !g_psx_devices.dma_cdrom_transfer_active());
}

bool warm_route_hold()
{
    return cdrom_warm_route_active() && consumer_busy();
}

// An accelerated stream waits for the guest to take its last sector, for
// at most one sector time.
bool acceleration_held()
{
    if (g_cdrom.xa.active || (g_cdrom.regs.mode_reg & 0x68) || g_cdrom.speed.divisor == 1 || !consumer_busy())
        return false;
    const int64_t sector_time = double_speed() ? kCdSectorDouble : kCdSectorSingle;
    return g_cdrom.stream.accel_block_accum < sector_time;
}

bool acceleration_hold(uint32_t elapsed)
{
    if (!acceleration_held())
        return false;
    int32_t &held = g_cdrom.stream.accel_block_accum;
    held = int32_t(std::min<int64_t>(held + int64_t(elapsed), INT32_MAX));
    ++g_cdrom_stats.accel_consumer_waits;
    g_cdrom_stats.accel_consumer_wait_cycles += elapsed;
    return true;
}

// A data-ready interrupt pended behind another one, once the guest has
// acknowledged and 500 cycles have passed.
void redeliver_pended_int1()
{
    if (!g_cdrom.irq.pending_present_due || cdrom_now() < g_cdrom.irq.pending_present_due)
        return;
    g_cdrom.irq.pending_present_due = 0;
    if (!g_cdrom.irq.pending_dataready || g_cdrom.regs.irq_flag != 0)
        return;
    g_cdrom.irq.pending_dataready = 0;
    cdrom_respond(&g_cdrom.irq.pending_dataready_stat, 1);
    g_cdrom.ring_read = g_cdrom.irq.pending_dataready_slot;
    cdrom_load_data_fifo(0);
    cd_timing_arm_irq(cd_timing_pending_seq());
    cd_timing_set_pending_seq(-1);
    cdrom_signal_irq(1);
    ++g_cdrom_stats.dataready_fires;
}

// The pended INT1, if any, is superseded by a newer sector: it is lost.
void lose_pended_int1()
{
    ++g_cdrom_stats.int1_lost;
    cd_timing_flag(cd_timing_pending_seq(), CDROM_TIMING_LOST);
    cd_timing_set_pending_seq(-1);
}

void pend_int1(int64_t record)
{
    if (g_cdrom.irq.pending_dataready) {
        lose_pended_int1();
        cdrom_trace(kCdTraceLost, 0, uint32_t(g_cdrom.last.lba));
    }
    g_cdrom.irq.pending_dataready = 1;
    g_cdrom.irq.pending_dataready_stat = g_cdrom.regs.stat_reg;
    g_cdrom.irq.pending_dataready_slot = g_cdrom.ring_write;
    cd_timing_set_pending_seq(record);
    cd_timing_flag(record, CDROM_TIMING_DATA | CDROM_TIMING_PENDED);
    ++g_cdrom_stats.int1_pended;
}

// A sector due while the guest still holds an unacknowledged interrupt.
void produce_sector_behind_irq(int64_t record)
{
    const int32_t lba = cdrom_read_position_lba();
    const CdSectorResult r =
        cdrom_read_sector_at(g_cdrom.stream.read_min, g_cdrom.stream.read_sec, g_cdrom.stream.read_sect, nullptr);
    if (r == kCdSectorFailed) {
        cdrom_halt_stream_on_failure(lba);
        return;
    }
    cdrom_advance_read_position();
    if (r != kCdSectorData)
        return;
    if (g_psx_devices.dma_cdrom_transfer_active()) {
        g_cdrom.ring_read = g_cdrom.ring_write;
        cdrom_load_data_fifo(0);
        cd_timing_flag(record, CDROM_TIMING_DATA | CDROM_TIMING_DMA_REFILL);
        return;
    }
    pend_int1(record);
}

void produce_sector()
{
    const int64_t record = cd_timing_begin_sector(cdrom_read_position_lba());
    if (g_cdrom.regs.irq_flag) {
        produce_sector_behind_irq(record);
        return;
    }
    if (cdrom_data_fifo_unread())
        cdrom_trace(kCdTraceFifoBusy, 0, uint32_t(g_cdrom.fifo.pos));
    // A newer sector announced now supersedes an older one still waiting
    // for re-delivery: its INT1 is lost, not delivered after this one.
    if (g_cdrom.irq.pending_dataready) {
        lose_pended_int1();
        g_cdrom.irq.pending_dataready = 0;
        g_cdrom.irq.pending_present_due = 0;
    }
    CdSectorResult result = kCdSectorWithheld;
    if (cdrom_deliver_read_sector(nullptr, &result) && result == kCdSectorData) {
        cd_timing_flag(record, CDROM_TIMING_DATA);
        cd_timing_arm_irq(record);
    }
}

void stream_step(uint32_t elapsed)
{
    if (warm_route_hold()) {
        cdrom_warm_route_note_wait(elapsed);
        return;
    }
    if (acceleration_hold(elapsed))
        return;
    g_cdrom.stream.read_delay = int32_t(std::max<int64_t>(int64_t(g_cdrom.stream.read_delay) - elapsed, INT32_MIN));
    if (g_cdrom.stream.read_delay > 0)
        return;
    produce_sector();
    if (!g_cdrom.stream.reading)
        return;
    const int64_t period = cdrom_sector_delay_cycles();
    int64_t next = int64_t(g_cdrom.stream.read_delay) + period;
    g_cdrom.stream.accel_block_accum = 0;
    g_cdrom.stream.read_delay = int32_t(next <= 0 ? period : next);
    g_cdrom.stream.next_due = cdrom_now() + uint64_t(g_cdrom.stream.read_delay);
}

void deliver_xa_end()
{
    if (!g_cdrom.stream.xa_data_end_pending || g_cdrom.regs.irq_flag != 0)
        return;
    g_cdrom.stream.xa_data_end_pending = 0;
    cdrom_respond_stat();
    cdrom_signal_irq(4);
}

// Whether each step of the device hook would find nothing to do: the lid
// shut with no interrupt of its own owed, no interrupt to present, no
// command pending or queued, no pended data-ready due, neither a data
// stream nor CD audio running, and no end or error of theirs owed. The
// hook's steps then leave the drive as it is, so the hook skips them.
bool drive_at_rest()
{
    const bool irq_to_present = (g_cdrom.regs.irq_flag & g_cdrom.regs.irq_enable & 7) && !g_cdrom.irq.latched;
    return !g_cdrom.lid.irq_pending && !g_cdrom.lid.open && !irq_to_present && !g_cdrom.cmd.pending.active &&
           !g_cdrom.queue.valid && !g_cdrom.irq.pending_present_due && !g_cdrom.stream.reading &&
           !g_cdrom.audio.playing && !g_cdrom.audio.data_end_pending && !g_cdrom.stream.xa_data_end_pending &&
           !g_cdrom.stream.read_error_pending;
}

uint32_t irq_horizon()
{
    uint32_t r = kNoEvent;
    if ((g_cdrom.regs.irq_flag & g_cdrom.regs.irq_enable & 7) && !g_cdrom.irq.latched)
        r = g_cdrom.irq.present_due ? cdrom_cycles_until(g_cdrom.irq.present_due) : 0;
    const CdScheduled &p = g_cdrom.cmd.pending;
    if (p.active) {
        if (cdrom_now() < p.due)
            r = std::min(r, cdrom_cycles_until(p.due));
        else if (!g_cdrom.regs.irq_flag)
            r = 0;
    }
    if (g_cdrom.irq.pending_present_due)
        r = std::min(r, cdrom_cycles_until(g_cdrom.irq.pending_present_due));
    if (g_cdrom.stream.read_error_pending && !g_cdrom.regs.irq_flag)
        r = 0;
    return r;
}

void cap_delays(int verbose)
{
    const uint64_t now = cdrom_now();
    CdScheduled &p = g_cdrom.cmd.pending;
    if (p.active && p.due > now + kSavestateCap) {
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", p.code,
                         int(std::min<uint64_t>(p.due - now, 0x7FFFFFFF)), int(kSavestateCap));
        p.due = now + kSavestateCap;
    }
    if (g_cdrom.stream.reading && !g_cdrom.xa.active && g_cdrom.stream.read_delay > int32_t(kSavestateCap)) {
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cdrom.stream.read_delay,
                         int(kSavestateCap));
        g_cdrom.stream.read_delay = int32_t(kSavestateCap);
        g_cdrom.stream.next_due = now + kSavestateCap;
    }
    if (g_cdrom.irq.present_due > now + kSavestateCap)
        g_cdrom.irq.present_due = now + kSavestateCap;
}

} // namespace

uint32_t cdrom_sector_delay_cycles(void)
{
    return stream_period(double_speed() ? kCdSectorDouble : kCdSectorSingle);
}

uint32_t cdrom_read_start_delay(void)
{
    return stream_period(double_speed() ? kStartDouble : kStartSingle);
}

uint32_t cdrom_accelerated_delay(uint32_t cycles)
{
    return g_cdrom.xa.active ? cycles : divided(cycles);
}

uint32_t cdrom_seek_delay(int far)
{
    return divided(far ? kSeekFar : kSeekNear);
}

extern "C" {

void cdrom_advance(uint32_t elapsed)
{
    if (drive_at_rest())
        return;
    cdrom_lid_check();
    cdrom_present_irq();
    cdrom_process_pending();
    cdrom_run_queued_command();
    redeliver_pended_int1();
    if (g_cdrom.stream.reading)
        stream_step(elapsed);
    cdrom_cdda_step(elapsed);
    cdrom_deliver_cdda_data_end();
    deliver_xa_end();
    cdrom_deliver_read_error();
    cdrom_lid_check();
    cdrom_present_irq();
}

uint32_t cdrom_cycles_to_irq(uint32_t i_mask)
{
    if (!(i_mask & (1u << 2)))
        return kNoEvent;
    uint32_t r = irq_horizon();
    // A held stream does not count its delay down, so that delay is no
    // deadline: the guest's acknowledge ends the hold at its write, and the
    // end of an acceleration hold is served at the next service. (Left in,
    // a delay held near its end made the devices be serviced every cycle
    // for up to a sector time.)
    const int32_t delay = g_cdrom.stream.read_delay;
    if (g_cdrom.stream.reading && !warm_route_hold() && !acceleration_held() && delay > 0 && uint32_t(delay) < r)
        r = uint32_t(delay);
    return r;
}

int cdrom_catch_up_splits_freely(void)
{
    if (g_cdrom.audio.playing || g_cdrom.audio.data_end_pending || g_cdrom.stream.xa_data_end_pending ||
        g_cdrom.stream.read_error_pending || g_cdrom.queue.valid || g_cdrom.lid.open || g_cdrom.lid.irq_pending)
        return 0;
    // A reading stream counts its delay down only while nothing holds it,
    // and a delay already run out is taken at the next step, not at an event.
    const bool stream_counts = !warm_route_hold() && !acceleration_held() && g_cdrom.stream.read_delay > 0;
    return !g_cdrom.stream.reading || stream_counts;
}

void cdrom_tick(void)
{
    cdrom_advance(kTickCycles);
}

void cdrom_set_speed(int32_t divisor)
{
    g_cdrom.speed.divisor = divisor;
}

void cdrom_set_game_speed(int32_t divisor)
{
    g_cdrom.speed.game_divisor = divisor;
}

int32_t cdrom_notify_game_started(void)
{
    g_cdrom.speed.divisor = g_cdrom.speed.game_divisor;
    return g_cdrom.speed.divisor;
}

void cdrom_set_instant_rate(int32_t rate)
{
    g_cdrom.speed.instant_max_per_frame = std::clamp(rate, 1, kInstantRateMax);
}

int32_t cdrom_get_instant_rate(void)
{
    return g_cdrom.speed.instant_max_per_frame;
}

void cdrom_accelerate_after_savestate(void)
{
    g_cdrom.savestate_boost_vblanks = kBoostVblanks;
    const char *probe = psx_env_text("PSX_POST_LOAD_PROBE");
    const int verbose = probe && probe[0] == '1';
    if (verbose)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks,
                     int(kSavestateCap));
    cdrom_apply_savestate_delay_caps(verbose);
}

void cdrom_apply_savestate_delay_caps(int verbose)
{
    cap_delays(verbose);
}

void cdrom_savestate_boost_vblank(void)
{
    if (g_cdrom.savestate_boost_vblanks <= 0)
        return;
    cap_delays(0);
    --g_cdrom.savestate_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void)
{
    if (g_cdrom.savestate_boost_vblanks <= 0)
        return 0;
    const bool response_waits = g_cdrom.cmd.pending.active && cdrom_now() < g_cdrom.cmd.pending.due;
    return response_waits || (g_cdrom.stream.reading && !g_cdrom.xa.active) ? 1 : 0;
}

int32_t cdrom_savestate_boost_vblanks_remaining(void)
{
    return g_cdrom.savestate_boost_vblanks;
}

void cdrom_resync_deadlines_after_restore(void)
{
    if (!g_cdrom.stream.reading)
        g_cdrom.stream.next_due = 0;
    else if (g_cdrom.stream.read_delay > 0)
        g_cdrom.stream.next_due = cdrom_now() + uint64_t(g_cdrom.stream.read_delay);
    g_cdrom.lid = CdLid{};
}

} // extern "C"
