// Per-sector timing records of the read stream: when each sector was
// scheduled, when it was actually produced, when its INT1 was set and when
// it reached the interrupt controller, with what happened to it (pended,
// lost, made current under DMA). A statistics window over the newest
// records, with the delays the read starts and second responses added,
// summarises how far the stream strays from its schedule.
#include "cdrom_internal.h"

#include "core/base/diag_ring.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstdio>

namespace {

// Keeps one shared state for the read stream. A sector enters through cd_timing_begin_sector, and
// the sequence number it returns is the handle that later calls use to add flags and the arm time,
// while exposure goes to the record armed last. Handles are resolved by held(), so a call for a
// record the ring no longer holds changes nothing. The window sums are not kept running:
// cdrom_timing_stats_json has them recomputed from the ring, and adds the stream start and probe
// counters, which live outside it.
constexpr uint64_t kLateBinEdges[] = {64, 1024, 5000}; // late 1-64, 65-1,024, 1,025-5,000
constexpr uint64_t kOneSectorAtSingleSpeed = kCdSectorSingle;

struct ProbeSum {
    uint64_t count, cycles;
};

struct TimingState {
    DiagRing<CdromTimingRecord, CDROM_TIMING_CAPACITY> ring;
    // First sequence number of the statistics window; records below it stay in the ring but are
    // not summed.
    uint64_t reset_seq;
    uint64_t stream_starts;
    uint64_t reset_cycle;
    ProbeSum probes[kCdProbeCount];
    int64_t pending_seq = -1; // record of the pended INT1
    int64_t irq_seq = -1;     // record of the last armed INT1
};

TimingState s_timing;

// The record of `seq` while the ring still holds it.
CdromTimingRecord *held(int64_t seq)
{
    // The sign test comes first because -1, the "no record" value, would turn into a huge sequence
    // number in the cast.
    if (seq < 0 || !s_timing.ring.at(uint64_t(seq)))
        return nullptr;
    CdromTimingRecord &r = s_timing.ring.records[uint64_t(seq) % CDROM_TIMING_CAPACITY];
    // A slot is shared by sequence numbers a whole capacity apart, so the stored number must match
    // too.
    return r.seq == uint64_t(seq) ? &r : nullptr;
}

// The sums the statistics text reports.
struct TimingStats {
    uint64_t data, exact, early, late;
    uint64_t late_sum, late_max;
    uint64_t bins[5];
    uint64_t armed, arm_sum, arm_max;
    uint64_t exposed, exposure_sum, exposure_max, exposure_over;
    uint64_t pended, lost, refills;
    uint64_t first_scheduled, last_actual;
    bool any;
};

// An empty group averages 0 instead of dividing by zero; the quotient is rounded down.
uint64_t average(uint64_t sum, uint64_t n)
{
    return n ? sum / n : 0;
}

// Bin 0 is exactly on time and bin 4 is beyond the last edge. The edges are inclusive: 64 gives
// bin 1, 65 gives bin 2, 5,000 gives bin 3 and 5,001 gives bin 4.
int late_bin(uint64_t late)
{
    if (late == 0)
        return 0;
    int bin = 1;
    for (uint64_t edge : kLateBinEdges) {
        if (late <= edge)
            return bin;
        ++bin;
    }
    return bin;
}

void add_record(TimingStats &t, const CdromTimingRecord &r)
{
    ++t.data;
    const uint64_t s = r.scheduled, a = r.actual;
    if (a == s)
        ++t.exact;
    else if (a < s)
        ++t.early;
    else
        ++t.late;
    // Early sectors stay out of the bins and the late sum, since the unsigned a - s would wrap.
    // Exact ones land in bin 0 and add nothing to the sum.
    if (a >= s) {
        t.late_sum += a - s;
        t.late_max = std::max(t.late_max, a - s);
        ++t.bins[late_bin(a - s)];
    }
    if (r.flags & CDROM_TIMING_ARMED) {
        ++t.armed;
        // A time before the production time counts as no delay rather than wrapping to a huge one.
        const uint64_t d = r.armed >= a ? r.armed - a : 0;
        t.arm_sum += d;
        t.arm_max = std::max(t.arm_max, d);
    }
    if (r.flags & CDROM_TIMING_EXPOSED) {
        ++t.exposed;
        const uint64_t d = r.exposed >= a ? r.exposed - a : 0;
        t.exposure_sum += d;
        t.exposure_max = std::max(t.exposure_max, d);
        t.exposure_over += d > kOneSectorAtSingleSpeed;
    }
    t.pended += (r.flags & CDROM_TIMING_PENDED) != 0;
    t.lost += (r.flags & CDROM_TIMING_LOST) != 0;
    t.refills += (r.flags & CDROM_TIMING_DMA_REFILL) != 0;
    // The first record must set both ends: a minimum taken against the zeroed start value would
    // stay 0.
    t.first_scheduled = t.any ? std::min(t.first_scheduled, s) : s;
    t.last_actual = t.any ? std::max(t.last_actual, a) : a;
    t.any = true;
}

TimingStats window_stats()
{
    TimingStats t{};
    const uint64_t total = s_timing.ring.total;
    const uint64_t oldest = total > CDROM_TIMING_CAPACITY ? total - CDROM_TIMING_CAPACITY : 0;
    // The window starts at the last reset or at the oldest record the ring can still hold,
    // whichever is newer.
    const uint64_t from = std::max(s_timing.reset_seq, oldest);
    for (uint64_t seq = from; seq < total; ++seq) {
        const CdromTimingRecord *r = held(int64_t(seq));
        if (r && (r->flags & CDROM_TIMING_DATA))
            add_record(t, *r);
    }
    return t;
}

} // namespace

int64_t cd_timing_begin_sector(int32_t lba)
{
    const uint64_t now = cdrom_now();
    CdromTimingRecord &r = s_timing.ring.append();
    r.seq = s_timing.ring.total - 1;
    // A zero next_due means no schedule, so the sector counts as exactly on time.
    r.scheduled = g_cdrom.stream.next_due ? g_cdrom.stream.next_due : now;
    r.actual = now;
    r.frame = uint32_t(s_frame_count);
    r.lba = lba;
    return int64_t(r.seq);
}

void cd_timing_flag(int64_t seq, uint8_t flags)
{
    if (CdromTimingRecord *r = held(seq))
        r->flags |= flags;
}

void cd_timing_arm_irq(int64_t seq)
{
    CdromTimingRecord *r = held(seq);
    if (!r)
        return;
    r->flags |= CDROM_TIMING_ARMED;
    r->armed = cdrom_now();
    // Only the last armed record can be marked exposed; arming another one first leaves the
    // earlier record without an exposure time.
    s_timing.irq_seq = seq;
}

void cd_timing_note_exposed(void)
{
    CdromTimingRecord *r = held(s_timing.irq_seq);
    // The first exposure after arming wins, so repeated calls do not move the recorded time.
    if (!r || (r->flags & CDROM_TIMING_EXPOSED))
        return;
    r->flags |= CDROM_TIMING_EXPOSED;
    r->exposed = cdrom_now();
}

int64_t cd_timing_pending_seq(void)
{
    return s_timing.pending_seq;
}

void cd_timing_set_pending_seq(int64_t seq)
{
    s_timing.pending_seq = seq;
}

void cd_timing_probe(CdProbe probe, uint64_t cycles)
{
    ++s_timing.probes[probe].count;
    s_timing.probes[probe].cycles += cycles;
}

void cd_timing_note_stream_start(void)
{
    ++s_timing.stream_starts;
}

extern "C" {

uint64_t cdrom_timing_total(void)
{
    return s_timing.ring.total;
}

int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out)
{
    // Numbers above INT64_MAX are mapped to -1, which held() rejects. A null `out` just asks
    // whether the record is still held.
    const CdromTimingRecord *r = held(seq <= uint64_t(INT64_MAX) ? int64_t(seq) : -1);
    if (!r)
        return 0;
    if (out)
        *out = *r;
    return 1;
}

// Moves the window start without clearing the ring, so older records stay readable by number. The
// pended and armed handles also survive.
void cdrom_timing_reset(void)
{
    s_timing.reset_seq = s_timing.ring.total;
    s_timing.stream_starts = 0;
    s_timing.reset_cycle = cdrom_now();
    for (ProbeSum &p : s_timing.probes)
        p = ProbeSum{};
}

// Writes bare members without enclosing braces, so the caller supplies the object around them. The
// result is snprintf's: the full text length even when the buffer cut it short.
int cdrom_timing_stats_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const TimingStats t = window_stats();
    // Counts all records since the reset, including those without the data flag, so it can exceed
    // data_sectors.
    const uint64_t records = s_timing.ring.total - s_timing.reset_seq;
    const uint64_t dropped = records >= CDROM_TIMING_CAPACITY ? records - CDROM_TIMING_CAPACITY : 0;
    const uint64_t span = t.any && t.last_actual > t.first_scheduled ? t.last_actual - t.first_scheduled : 0;
    const uint64_t now = cdrom_now();
    const uint64_t window = now > s_timing.reset_cycle ? now - s_timing.reset_cycle : 0;
    const ProbeSum *p = s_timing.probes;
    uint64_t latency = 0;
    for (const ProbeSum &probe : s_timing.probes)
        latency += probe.cycles;
    using ull = unsigned long long;
    // The arguments must follow the order of the format string. The late average divides by late
    // sectors only: delays of 0 and 10 give 10, not 5.
    return std::snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
        "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
        "\"latency_upper_cycles\":%llu",
        ull(s_timing.stream_starts), ull(records), ull(dropped), ull(t.data), ull(t.exact), ull(t.early),
        ull(t.late), ull(average(t.late_sum, t.late)), ull(t.late_max), ull(t.bins[0]), ull(t.bins[1]),
        ull(t.bins[2]), ull(t.bins[3]), ull(t.bins[4]), ull(t.armed), ull(average(t.arm_sum, t.armed)),
        ull(t.arm_max), ull(t.exposed), ull(average(t.exposure_sum, t.exposed)), ull(t.exposure_max),
        ull(t.exposure_over), ull(t.pended), ull(t.lost), ull(t.refills), ull(span),
        ull(window), ull(p[kCdProbeReadStart].count), ull(p[kCdProbeReadStart].cycles),
        ull(p[kCdProbePause].count), ull(p[kCdProbePause].cycles), ull(p[kCdProbeSeek].count),
        ull(p[kCdProbeSeek].cycles), ull(p[kCdProbeMotor].count), ull(p[kCdProbeMotor].cycles),
        ull(p[kCdProbeStop].count), ull(p[kCdProbeStop].cycles), ull(latency));
}

} // extern "C"
