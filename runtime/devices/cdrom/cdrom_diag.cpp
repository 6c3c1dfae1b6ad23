// CD-ROM diagnostics: the register and event trace, the command and sector
// histories, the read bursts in host time, the debug snapshot, the last
// sector as the debug server dumps it, and the two console lines of timing
// investigations (the netplay bisect command log and the read-start line).
// The rings are static arrays so that recording never allocates.
#include "cdrom_internal.h"

#include "cdrom_host_hooks.h"
#include "core/base/diag_ring.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/time/interrupts.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

// Records what the drive does in four fixed rings and hands the contents to debug readers. The
// recorders append a record, number it from the ring's running total and fill it from g_cdrom, so
// a record shows the drive as it stands at the call. Readers either get a ring's own storage with
// its total, or copies of bursts, of the last sector and of a whole-drive snapshot. The trace,
// command and sector rings are cleared together by cdrom_diag_reset, while the bursts go with the
// drive's counters in cdrom_counters_reset. The two console lines bypass the rings and print
// straight to stderr when their switch or hook is on.
static_assert(sizeof(CdromTraceRecord) == 64, "trace record layout");
static_assert(sizeof(CdromCommandRecord) == 88, "command record layout");
// 20 bytes of sequence and 32-bit fields, 10 single bytes, the 2-byte captured and 128 data bytes
// make 160 with no padding, so a new field has to be paid for here.
static_assert(sizeof(CdromSectorRecord) == 160, "sector record layout");
static_assert(sizeof(CdromBurst) == 40, "burst record layout");
static_assert(sizeof(CdromTimingRecord) == 56, "timing record layout");

namespace {

// Counted from the burst's latest sector, not its first: after a sector in frame 100, one in frame
// 130 still joins the burst and one in frame 131 opens a new one.
constexpr uint32_t kBurstGapFrames = 30;
// Must not exceed the data array of CdromSectorRecord, because the clamp in
// cdrom_record_sector_history is what bounds its copy.
constexpr uint32_t kCapturedBytes = 128;

struct CdromDiag {
    DiagRing<CdromTraceRecord, CDROM_TRACE_CAPACITY> trace;
    DiagRing<CdromCommandRecord, CDROM_COMMAND_HISTORY_CAPACITY> commands;
    DiagRing<CdromSectorRecord, CDROM_SECTOR_HISTORY_CAPACITY> sectors;
    DiagRing<CdromBurst, CDROM_BURST_CAPACITY> bursts;
};

CdromDiag s_diag;

PsxEnvSwitch s_dma_trace = PSX_ENV_SWITCH("PSX_CD_DMA_TRACE", PSX_ENV_SET_NOT_ZERO);
PsxEnvSwitch s_bisect_reads = PSX_ENV_SWITCH("PSX_RB_CD_BISECT", PSX_ENV_SET_NOT_ZERO);

// Wraps rather than saturates: 256 is recorded as 0 and -1 as 255. Use at_most_16 where the result
// serves as a length.
uint8_t low8(int32_t v)
{
    return uint8_t(v);
}

// Negative counts become 0 and large ones 16, the size of the parameter and response arrays, so
// the result can be used directly as a copy length.
uint8_t at_most_16(int32_t n)
{
    return uint8_t(std::clamp(n, 0, 16));
}

// A result of 0 means either that nothing is scheduled or that the response is already due;
// scheduled_active, stored beside it in the records, tells the two apart.
uint32_t scheduled_cycles()
{
    return g_cdrom.cmd.pending.active ? cdrom_cycles_until(g_cdrom.cmd.pending.due) : 0;
}

// The steady clock does not jump when the host's time of day is adjusted, so a burst cannot end
// before it began. Its epoch is arbitrary: differences mean something, the value alone does not.
uint64_t host_tick_ms()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// "%02x" bytes joined by ",", or "-" when there are none.
void hex_list(char *out, size_t size, const uint8_t *bytes, int count)
{
    if (count <= 0 || !bytes) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t at = 0;
    // snprintf returns the length it wanted to write, so at may pass size on truncation; the loop
    // test then stops before size - at can wrap. Sixteen bytes need 2 + 15 * 3 = 47 characters and
    // the terminator, which fits the callers' 49-byte buffers.
    for (int i = 0; i < count && at < size; ++i)
        at += size_t(std::snprintf(out + at, size - at, i ? ",%02x" : "%02x", bytes[i]));
}

// The LBA GetTD answers for a track parameter, -1 otherwise.
int32_t gettd_lba(uint8_t command, const uint8_t *params, int count)
{
    if (command != 0x14 || count < 1 || !params || !g_cdrom.disc)
        return -1;
    // Tested before the BCD conversion because 0xAA is no track number: cdrom_from_bcd would turn
    // it into 170 - 60 = 110. Both values are answered with the disc's sector count, the position
    // where it ends.
    if (params[0] == 0 || params[0] == 0xAA)
        return int32_t(iso_cdda_sector_count(g_cdrom.disc));
    // The parameter is BCD: 0x12 is 18, less 1 * 6, which gives track 12.
    return int32_t(iso_cdda_track_start_lba(g_cdrom.disc, cdrom_from_bcd(params[0])));
}

} // namespace

// The registers are read during the call, so an event has to be traced after its register changes
// for the record to show them.
void cdrom_trace(uint8_t kind, uint32_t value, uint32_t detail, uint8_t flag)
{
    CdromTraceRecord &r = s_diag.trace.append();
    // append has already advanced the total, so the new record's own number is one less; the first
    // record gets 0.
    r.seq = s_diag.trace.total - 1;
    r.value = value;
    r.detail = detail;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.frame = uint32_t(s_frame_count);
    r.istat = i_stat;
    r.kind = kind;
    r.flag = flag;
    const CdRegisters &regs = g_cdrom.regs;
    r.index_reg = regs.index_reg;
    r.stat_reg = regs.stat_reg;
    r.irq_enable = regs.irq_enable;
    r.irq_flag = regs.irq_flag;
    r.param_count = low8(regs.param_count);
    r.response_read = low8(regs.response_read);
    r.response_count = low8(regs.response_count);
    // Narrowed to 8 bits, so 2048 unread bytes are recorded as 0; fifo_pos and fifo_size below are
    // kept in full.
    r.fifo_unread = uint8_t(cdrom_data_fifo_unread());
    r.request_reg = regs.request_reg;
    r.mode_reg = regs.mode_reg;
    r.scheduled_code = g_cdrom.cmd.pending.code;
    r.scheduled_active = g_cdrom.cmd.pending.active ? 1 : 0;
    r.reading = g_cdrom.stream.reading ? 1 : 0;
    r.read_cmd = g_cdrom.stream.read_cmd;
    r.fifo_pos = uint32_t(g_cdrom.fifo.pos);
    r.fifo_size = uint32_t(g_cdrom.fifo.size);
    r.scheduled_cycles = scheduled_cycles();
    r.read_delay = uint32_t(g_cdrom.stream.read_delay);
}

// Unlike a trace record, this one carries the guest cycle, so commands can be placed in time
// within a frame. The pending and queued commands are stored with it, which shows what the new
// command met or left waiting.
void cdrom_command_history(uint8_t kind, uint8_t code, const uint8_t *params, int count)
{
    CdromCommandRecord &r = s_diag.commands.append();
    r.seq = s_diag.commands.total - 1;
    r.cycle = cdrom_now();
    r.frame = uint32_t(s_frame_count);
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.istat = i_stat;
    r.kind = kind;
    r.command = code;
    // Clamped before it is used as the length of the copy below.
    r.param_count = at_most_16(count);
    if (params)
        std::memcpy(r.params, params, r.param_count);
    const CdRegisters &regs = g_cdrom.regs;
    r.stat_reg = regs.stat_reg;
    r.request_reg = regs.request_reg;
    r.irq_enable = regs.irq_enable;
    r.irq_flag = regs.irq_flag;
    r.mode_reg = regs.mode_reg;
    r.seek_min = g_cdrom.cmd.seek_min;
    r.seek_sec = g_cdrom.cmd.seek_sec;
    r.seek_sect = g_cdrom.cmd.seek_sect;
    r.read_min = low8(g_cdrom.stream.read_min);
    r.read_sec = low8(g_cdrom.stream.read_sec);
    r.read_sect = low8(g_cdrom.stream.read_sect);
    r.read_cmd = g_cdrom.stream.read_cmd;
    r.reading = g_cdrom.stream.reading ? 1 : 0;
    r.scheduled_code = g_cdrom.cmd.pending.code;
    r.scheduled_active = g_cdrom.cmd.pending.active ? 1 : 0;
    r.queued_code = g_cdrom.queue.command;
    r.queued_valid = g_cdrom.queue.valid ? 1 : 0;
    // The same bound protects the copy out of the 16-byte response FIFO. The whole response is
    // kept from its first byte, including what the guest has already read.
    r.response_count = at_most_16(regs.response_count);
    std::memcpy(r.response, regs.response_fifo, r.response_count);
}

// The size is recorded as given even when fewer bytes are kept; captured tells how much of data is
// valid. Played is stored independently of delivered, so a sector can be both withheld from the
// guest and played.
void cdrom_record_sector_history(int32_t lba, int32_t size, uint8_t mode, uint8_t have_raw, const uint8_t *data,
                                 const CdSectorFacts &facts)
{
    CdromSectorRecord &r = s_diag.sectors.append();
    r.seq = s_diag.sectors.total - 1;
    r.lba = uint32_t(lba);
    r.size = uint32_t(size);
    r.frame = uint32_t(s_frame_count);
    r.mode_reg = mode;
    r.have_raw = have_raw ? 1 : 0;
    r.raw_mode = facts.raw_mode;
    r.file = facts.file;
    r.channel = facts.channel;
    r.submode = facts.submode;
    r.coding = facts.coding;
    r.delivered = facts.delivered ? 1 : 0;
    r.played = facts.played ? 1 : 0;
    r.withheld = facts.delivered ? 0 : 1;
    // A 2048-byte sector keeps its first 128 bytes and a 12-byte one all 12. Null data or a size
    // of 0 or less gives 0, and the copy is skipped.
    r.captured = uint16_t(data ? std::clamp<int32_t>(size, 0, kCapturedBytes) : 0);
    if (r.captured)
        std::memcpy(r.data, data, r.captured);
}

// Either extends the newest burst or opens another, so it must be called once per delivered sector
// for the sector counts to be right.
void cdrom_note_burst(void)
{
    const uint32_t frame = uint32_t(s_frame_count);
    const uint64_t tick = host_tick_ms();
    // With an empty ring there is no newest burst, and total - 1 would wrap.
    if (s_diag.bursts.total) {
        CdromBurst &newest = s_diag.bursts.records[(s_diag.bursts.total - 1) % CDROM_BURST_CAPACITY];
        // The gap is added on the left instead of subtracting the frames, which are unsigned. If
        // the frame counter has gone back, the sum is still the larger side and the burst simply
        // continues.
        if (newest.last_frame + kBurstGapFrames >= frame) {
            newest.last_frame = frame;
            newest.last_tick_ms = tick;
            ++newest.sectors;
            return;
        }
    }
    CdromBurst &b = s_diag.bursts.append();
    b.first_frame = b.last_frame = frame;
    b.first_tick_ms = b.last_tick_ms = tick;
    b.sectors = 1;
    // Rate and divisor are sampled when the burst opens and not updated, so a speed change in
    // mid-burst does not show. A divisor of 0 alone does not prove a warm route, since instant
    // mode uses 0 as well.
    const bool warm = cdrom_warm_route_active();
    b.rate = uint32_t(warm ? cdrom_warm_route_rate() : g_cdrom.speed.instant_max_per_frame);
    b.divisor = uint32_t(warm ? 0 : g_cdrom.speed.divisor);
}

// The burst ring is left alone, so burst history outlasts a reset made here.
void cdrom_diag_reset(void)
{
    s_diag.trace.clear();
    s_diag.commands.clear();
    s_diag.sectors.clear();
}

bool cdrom_dma_trace_on(void)
{
    return psx_env_switch(&s_dma_trace) != 0;
}

// Does nothing unless PSX_RB_CD_BISECT is on. The delay is the caller's, printed as rd0; the
// position and registers are read here, so the stream's state must be set up before the call.
void cdrom_bisect_read_start(uint32_t delay)
{
    if (!psx_env_switch(&s_bisect_reads))
        return;
    const int32_t lba = cdrom_read_position_lba();
    std::fprintf(stderr,
                 "velmorant: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)cdrom_now(), interrupts_get_cycles_since_vblank(), int(delay),
                 g_cdrom.regs.mode_reg, g_cdrom.speed.divisor, g_cdrom.stream.read_cmd, lba, g_cdrom.stream.read_min,
                 g_cdrom.stream.read_sec, g_cdrom.stream.read_sect, g_cdrom.regs.irq_flag,
                 int(cdrom_cycles_until(g_cdrom.irq.present_due)));
    std::fflush(stderr);
}

extern "C" {

// Hands out the live ring storage from slot 0, not from the oldest record, and later events
// overwrite it. With a total of 70000 and 65536 slots, the newest record is 69999 in slot 4463 and
// the oldest held is 4464 in slot 4464. The command and sector getters work the same way.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **out)
{
    if (out)
        *out = s_diag.trace.records;
    return s_diag.trace.total;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out)
{
    if (out)
        *out = s_diag.commands.records;
    return s_diag.commands.total;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out)
{
    if (out)
        *out = s_diag.sectors.records;
    return s_diag.sectors.total;
}

void cdrom_debug_clear_trace(void)
{
    s_diag.trace.clear();
}

void cdrom_debug_clear_command_history(void)
{
    s_diag.commands.clear();
}

void cdrom_debug_clear_sector_history(void)
{
    s_diag.sectors.clear();
}

// Copies the records out, so the caller's array stays valid while new bursts arrive. With 3 bursts
// held and max 10, it fills 3 entries and returns 3.
int32_t cdrom_get_bursts(CdromBurst *out, int32_t max)
{
    if (!out || max <= 0)
        return 0;
    const int32_t n = std::min<int32_t>(max, int32_t(s_diag.bursts.held()));
    for (int32_t i = 0; i < n; ++i)
        out[i] = *s_diag.bursts.newest(uint64_t(i));
    return n;
}

void cdrom_counters_reset(void)
{
    g_cdrom_stats = CdromStats{};
    s_diag.bursts.clear();
}

// Counts bursts opened since the last clear, which may be more than the 128 that cdrom_get_bursts
// can still supply.
uint64_t cdrom_get_burst_total(void)
{
    return s_diag.bursts.total;
}

uint64_t cdrom_get_dataready_fires(void)
{
    return g_cdrom_stats.dataready_fires;
}

void cdrom_debug_snapshot(CdromDebugSnapshot *out)
{
    if (!out)
        return;
    // Gives the reserved bytes, which nothing below assigns, a defined value of 0.
    std::memset(out, 0, sizeof *out);
    CdromDebugSnapshot &d = *out;
    const CdRegisters &regs = g_cdrom.regs;
    const CdScheduled &p = g_cdrom.cmd.pending;
    // The number the next trace record will get; comparing it between two snapshots shows whether
    // anything was traced in between.
    d.trace_seq = s_diag.trace.total;
    d.index_reg = regs.index_reg;
    d.stat_reg = regs.stat_reg;
    d.request_reg = regs.request_reg;
    d.irq_enable = regs.irq_enable;
    d.irq_flag = regs.irq_flag;
    d.mode_reg = regs.mode_reg;
    d.seek_min = g_cdrom.cmd.seek_min;
    d.seek_sec = g_cdrom.cmd.seek_sec;
    d.seek_sect = g_cdrom.cmd.seek_sect;
    d.scheduled_code = p.code;
    d.queued_code = g_cdrom.queue.command;
    d.queued_valid = low8(g_cdrom.queue.valid);
    d.queued_param_count = low8(g_cdrom.queue.count);
    d.disc_present = uint32_t(cdrom_has_disc());
    d.param_count = uint32_t(regs.param_count);
    d.response_read = uint32_t(regs.response_read);
    d.response_count = uint32_t(regs.response_count);
    d.fifo_pos = uint32_t(g_cdrom.fifo.pos);
    d.fifo_unread = uint32_t(cdrom_data_fifo_unread());
    d.fifo_size = uint32_t(g_cdrom.fifo.size);
    d.reading = uint32_t(g_cdrom.stream.reading);
    d.read_min = uint32_t(g_cdrom.stream.read_min);
    d.read_sec = uint32_t(g_cdrom.stream.read_sec);
    d.read_sect = uint32_t(g_cdrom.stream.read_sect);
    d.read_cmd = g_cdrom.stream.read_cmd;
    d.filter_file = g_cdrom.cmd.filter_file;
    d.filter_channel = g_cdrom.cmd.filter_channel;
    d.cd_muted = g_cdrom.cmd.muted;
    d.read_delay = uint32_t(g_cdrom.stream.read_delay);
    // 0 when the presentation is due or was set to happen at once, and capped at 0x7FFFFFFF.
    d.present_cycles = cdrom_cycles_until(g_cdrom.irq.present_due);
    d.scheduled_active = uint32_t(p.active);
    d.scheduled_cycles = scheduled_cycles();
    d.scheduled_latch = uint32_t(p.latch);
    d.speed_divisor = uint32_t(g_cdrom.speed.divisor);
    d.istat = i_stat;
    // The -1 that stands for no sector arrives here as 0xFFFFFFFF.
    d.last_sector_lba = uint32_t(g_cdrom.last.lba);
    d.last_sector_size = uint32_t(g_cdrom.last.size);
    d.last_sector_frame = uint32_t(g_cdrom.last.frame);
    d.last_sector_mode = g_cdrom.last.mode;
    d.last_sector_have_raw = g_cdrom.last.have_raw;
    d.int1_pended = g_cdrom_stats.int1_pended;
    d.int1_lost = g_cdrom_stats.int1_lost;
    d.ring_starved = g_cdrom_stats.ring_starved;
    d.ring_dropped = g_cdrom_stats.ring_dropped;
    d.accel_consumer_waits = g_cdrom_stats.accel_consumer_waits;
    d.accel_consumer_wait_cycles = g_cdrom_stats.accel_consumer_wait_cycles;
    d.pending_dataready = g_cdrom.irq.pending_dataready;
}

// The facts are filled before the copy is considered, so a caller can pass a null dst to learn the
// size and position first. A return of 0 therefore does not mean that facts is empty.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *dst, CdromLastSectorFacts *facts)
{
    const CdLastSector &last = g_cdrom.last;
    if (facts) {
        *facts = CdromLastSectorFacts{};
        facts->fifo_unread = uint32_t(cdrom_data_fifo_unread());
        facts->fifo_pos = uint32_t(g_cdrom.fifo.pos);
        facts->fifo_size = uint32_t(g_cdrom.fifo.size);
        facts->lba = uint32_t(last.lba);
        facts->size = uint32_t(last.size);
        facts->frame = uint32_t(last.frame);
        facts->mode = last.mode;
        facts->have_raw = last.have_raw;
    }
    // The buffer holds at most one slot, whatever the recorded size says.
    const uint32_t size = uint32_t(std::clamp<int32_t>(last.size, 0, kCdSlotBytes));
    // Rejecting an offset at or past the end also keeps the unsigned size - offset below from
    // wrapping.
    if (!dst || size == 0 || offset >= size)
        return 0;
    // With 2340 bytes held, offset 2300 and length 100, 40 bytes are copied.
    const uint32_t n = std::min(length, size - offset);
    std::memcpy(dst, last.buffer + offset, n);
    return n;
}

// Reads the drive as it stands, so the caller's place in the command flow decides whether resp and
// the pending fields belong to this command or to an earlier one.
int cd_bisect_cmd_log(const char *tag, uint8_t command, const uint8_t *params, int count)
{
    // The default hook answers no, so nothing is printed until a session installs its own.
    if (!g_cdrom_host.cd_bisect_active())
        return 0;
    char param_text[16 * 3 + 1], response_text[16 * 3 + 1];
    hex_list(param_text, sizeof param_text, params, at_most_16(count));
    hex_list(response_text, sizeof response_text, g_cdrom.regs.response_fifo, at_most_16(g_cdrom.regs.response_count));
    const CdScheduled &p = g_cdrom.cmd.pending;
    const CdCommandState &c = g_cdrom.cmd;
    const CdStream &s = g_cdrom.stream;
    // Looked up for command 0x13 with a disc mounted; otherwise 0 is printed, just as td_lba is -1
    // for anything but a GetTD with a parameter and a disc.
    const int tracks = command == 0x13 && g_cdrom.disc ? int(iso_cdda_track_count(g_cdrom.disc)) : 0;
    // pend is the active flag and the cycles left; pend_cmd is forced to 0 when nothing is
    // pending, so a leftover code is not mistaken for a live one. Seek and read positions are
    // plain numbers, hence %02d, and lba is derived from the seek target: 00:02:00 gives 150 - 150
    // = 0. A null tag prints as empty because %s must not be given null.
    std::fprintf(stderr,
                 "velmorant: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag ? tag : "", g_cdrom_host.sim_tick(), (unsigned long long)cdrom_now(),
                 interrupts_get_cycles_since_vblank(), command, int(at_most_16(count)), param_text,
                 g_cdrom.regs.stat_reg, int(at_most_16(g_cdrom.regs.response_count)), response_text,
                 g_cdrom.regs.irq_flag, g_cdrom.regs.mode_reg, s.reading ? 1 : 0, p.active ? 1 : 0,
                 int(scheduled_cycles()), p.active ? p.code : 0, c.seek_min, c.seek_sec, c.seek_sect,
                 cdrom_msf_to_lba(c.seek_min, c.seek_sec, c.seek_sect),
                 s.read_min, s.read_sec, s.read_sect, tracks, gettd_lba(command, params, count),
                 g_cdrom_host.resimulating() ? 1 : 0);
    std::fflush(stderr);
    return 0;
}

} // extern "C"
