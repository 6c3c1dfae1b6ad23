// CD-ROM controller: the four byte ports with their index register, the
// parameter, response and data FIFOs, interrupt flag and presentation to
// the interrupt controller (line 2), the lid, and the reset.
#include "cdrom.h"
#include "cdrom_internal.h"

#include "core/base/event_kinds.h"
#include "core/base/host_profiler.h"
#include "core/exec/host_hooks.h"
#include "core/time/psx_irq.h"
#include "devices/spu/spu.h"

#include <cstring>

// Turns guest accesses to four byte ports, banked by an index register, into changes of the one
// shared drive state. A command runs at once while no interrupt flag is set; otherwise it waits in
// a single slot until the guest acknowledges. Answers are placed in the response FIFO before the
// interrupt is set, and a later step raises it at the interrupt controller once a short delay has
// passed. Sectors wait in a ring and reach the data FIFO only while the request register's BFRD
// bit is set.
CdromState g_cdrom = cdrom_power_on_state();
CdromStats g_cdrom_stats;

namespace {

constexpr uint32_t kPortIndex = 0x1F801800u;
constexpr uint32_t kPortCommand = 0x1F801801u;
constexpr uint32_t kPortData = 0x1F801802u;
constexpr uint32_t kPortFlags = 0x1F801803u;
// Bit 6 of an acknowledge write also empties the parameter FIFO.
constexpr uint8_t kAckClearsParams = 0x40;
constexpr uint8_t kApplyVolumes = 0x20;

bool bfrd()
{
    return (g_cdrom.regs.request_reg & kCdRequestBfrd) != 0;
}

// Counts a poll or data read that found the data FIFO empty although the ring still holds sectors.
// Equal ring positions mean an empty ring, which is not counted.
void note_starved()
{
    if (g_cdrom.ring_read != g_cdrom.ring_write)
        ++g_cdrom_stats.ring_starved;
}

// ---- Reads ----
uint8_t read_status()
{
    // Bits 0 and 1 are the index. With index 1, no parameters and an unread response byte, the
    // result is 0x01 | 0x18 | 0x20 = 0x39.
    uint8_t s = g_cdrom.regs.index_reg;
    // An empty parameter FIFO sets both "empty" (0x08) and "has room" (0x10); a partly filled one
    // sets only the latter, and a full one neither.
    if (g_cdrom.regs.param_count == 0)
        s |= 0x18;
    else if (g_cdrom.regs.param_count < kCdFifoBytes)
        s |= 0x10;
    if (g_cdrom.regs.response_read < g_cdrom.regs.response_count)
        s |= 0x20;
    if (bfrd()) {
        if (cdrom_data_fifo_unread())
            s |= 0x40;
        else
            note_starved();
    }
    // Busy is shown only for a command that waits in the queue slot.
    if (g_cdrom.queue.valid)
        s |= 0x80;
    return s;
}

uint8_t read_response()
{
    // Reading past the response returns 0 and leaves the position where it is.
    if (g_cdrom.regs.response_read >= g_cdrom.regs.response_count)
        return 0;
    return g_cdrom.regs.response_fifo[g_cdrom.regs.response_read++];
}

uint8_t read_data()
{
    // Each read consumes one byte, so the access has a side effect.
    if (bfrd() && cdrom_data_fifo_unread())
        return g_cdrom.fifo.data[g_cdrom.fifo.pos++];
    if (bfrd())
        note_starved();
    return 0;
}

uint8_t read_flags()
{
    // Indexes 1 and 3 read the flag with the top three bits set, so a pending 3 reads as 0xE3.
    // Indexes 0 and 2 read the enable mask.
    if (g_cdrom.regs.index_reg & 1)
        return uint8_t(g_cdrom.regs.irq_flag | 0xE0);
    return g_cdrom.regs.irq_enable;
}

// ---- Writes ----
void write_command(uint8_t value)
{
    if (g_cdrom.regs.irq_flag == 0) {
        cdrom_exec_command(value);
        return;
    }
    // There is one slot, so another command written before the acknowledge replaces this one.
    g_cdrom.queue.command = value;
    g_cdrom.queue.count = g_cdrom.regs.param_count < kCdFifoBytes ? g_cdrom.regs.param_count : kCdFifoBytes;
    std::memcpy(g_cdrom.queue.params, g_cdrom.regs.param_fifo, sizeof g_cdrom.queue.params);
    g_cdrom.queue.valid = 1;
    // The parameters now live in the slot; emptying the FIFO keeps them from mixing with those of
    // the next command.
    g_cdrom.regs.param_count = 0;
    cdrom_trace(kCdTraceQueued, 0, value);
    cdrom_command_history(kCdTraceQueued, value, g_cdrom.queue.params, g_cdrom.queue.count);
    cd_bisect_cmd_log("QUEUE", value, g_cdrom.queue.params, g_cdrom.queue.count);
}

void write_parameter(uint8_t value)
{
    // Bytes beyond the FIFO's capacity are dropped.
    if (g_cdrom.regs.param_count < kCdFifoBytes)
        g_cdrom.regs.param_fifo[g_cdrom.regs.param_count++] = value;
}

void write_request(uint8_t value)
{
    g_cdrom.regs.request_reg = value;
    if (value & kCdRequestBfrd) {
        // The forced load also accepts a slot that was already handed over. Clearing BFRD and
        // setting it again therefore restarts the current sector from its first byte.
        cdrom_load_data_fifo(1);
    } else {
        g_cdrom.fifo.size = 0;
        g_cdrom.fifo.pos = 0;
    }
}

void acknowledge(uint8_t value)
{
    const uint8_t old = g_cdrom.regs.irq_flag;
    // Written ones clear flag bits 0 to 4, and bits 5 to 7 are kept. A flag of 3 acknowledged with
    // 1 becomes 2, and with 0x1F it becomes 0.
    g_cdrom.regs.irq_flag = uint8_t(old & (uint8_t(~value) | 0xE0));
    const uint8_t bits = old & 0x1F;
    // Only an acknowledge that covers every set bit releases the latch; a partial one must not let
    // the same interrupt be raised again. The lid interrupt then gets the first chance at the
    // freed flag.
    if (bits && (value & bits) == bits) {
        g_cdrom.irq.latched = 0;
        cdrom_present_lid_open_irq_if_ready();
    }
    // This cannot harm a queued command, because its parameters were copied aside.
    if (value & kAckClearsParams)
        g_cdrom.regs.param_count = 0;
    // A held data-ready interrupt gets a fresh delay instead of following the acknowledge at once.
    // Zero means no time is set yet, so an existing deadline is not pushed back.
    if (g_cdrom.irq.pending_dataready && g_cdrom.irq.pending_present_due == 0)
        g_cdrom.irq.pending_present_due = cdrom_now() + kCdRedeliverDelay;
    // Held interrupts are processed before the queued command gets its turn.
    cdrom_process_pending();
    cdrom_run_queued_command();
}

void write_port1(uint8_t v)
{
    // Index 0 is the command port and index 3 a volume; writes under indexes 1 and 2 are ignored.
    if (g_cdrom.regs.index_reg == 0)
        write_command(v);
    else if (g_cdrom.regs.index_reg == 3)
        g_cdrom.regs.pending_vol[3] = v;
}

void write_port2(uint8_t v)
{
    switch (g_cdrom.regs.index_reg) {
    case 0: write_parameter(v); break;
    case 1: g_cdrom.regs.irq_enable = v & 0x1F; break;
    case 2: g_cdrom.regs.pending_vol[0] = v; break;
    default: g_cdrom.regs.pending_vol[2] = v; break;
    }
}

void write_port3(uint8_t v)
{
    switch (g_cdrom.regs.index_reg) {
    case 0: write_request(v); break;
    case 1: acknowledge(v); break;
    case 2: g_cdrom.regs.pending_vol[1] = v; break;
    default:
        // Volume writes only collect in pending_vol. Copying all four here makes them take effect
        // together, never as a half-changed set.
        if (v & kApplyVolumes)
            std::memcpy(g_cdrom.regs.decode_vol, g_cdrom.regs.pending_vol, sizeof g_cdrom.regs.decode_vol);
        break;
    }
}

// ---- Reset ----
void reset_fifos()
{
    std::memset(&g_cdrom.fifo, 0, sizeof g_cdrom.fifo);
    std::memset(g_cdrom.ring, 0, sizeof g_cdrom.ring);
    g_cdrom.ring_read = g_cdrom.ring_write = 0;
    std::memset(g_cdrom.regs.param_fifo, 0, sizeof g_cdrom.regs.param_fifo);
    std::memset(g_cdrom.regs.response_fifo, 0, sizeof g_cdrom.regs.response_fifo);
    g_cdrom.regs.param_count = g_cdrom.regs.response_read = g_cdrom.regs.response_count = 0;
}

void reset_registers()
{
    g_cdrom.regs.index_reg = 0;
    g_cdrom.regs.request_reg = 0;
    // All five interrupt bits are enabled after a reset.
    g_cdrom.regs.irq_enable = 0x1F;
    g_cdrom.regs.irq_flag = 0;
    g_cdrom.regs.mode_reg = 0;
    g_cdrom.irq = CdIrqState{};
    g_cdrom.lid = CdLid{};
    g_cdrom.queue = CdQueuedCommand{};
}

void reset_drive_state()
{
    g_cdrom.last = CdLastSector{};
    cdrom_forget_last_sector();
    g_cdrom.stream = CdStream{};
    g_cdrom.audio = CdAudioState{};
    g_cdrom.cmd = CdCommandState{};
    // These two follow the reset of the whole structure, which would overwrite them. The -1 stands
    // for no position, since 0 is a valid sector number.
    g_cdrom.cmd.setloc_lba = -1;
    g_cdrom.cmd.stream_generation = 1;
    cdrom_xa_reset_decoder();
    spu_cd_audio_reset();
    cdrom_warm_routes_clear();
}

// The new image replaces the mounted one only once it has opened, so a path
// that does not open leaves the drive as it was.
void mount(const char *path)
{
    // Without a path the mounted image stays, so initialising with null is a plain controller
    // reset.
    if (!path)
        return;
    // Opening reads the image's index (cue sheet, track table, CHD header):
    // timed as a disc read of no one sector.
    const uint64_t start = host_span_begin();
    IsoDisc *disc = iso_open(path);
    host_span_end(HOST_SPAN_DISC_READ, start, 0xFFFFFFFFu);
    if (!disc)
        return;
    if (g_cdrom.disc)
        iso_close(g_cdrom.disc);
    g_cdrom.disc = disc;
}

} // namespace

// ---- Shared helpers ----
void cdrom_lba_to_bcd_msf(int32_t lba, uint8_t out[3])
{
    // Shifts the sector number by the frames that precede sector 0 and clamps a negative sum to 0.
    const int32_t l = lba + kCdFramesBeforeLba0 < 0 ? 0 : lba + kCdFramesBeforeLba0;
    out[0] = cdrom_bcd(uint32_t(l / 4500));
    out[1] = cdrom_bcd(uint32_t((l % 4500) / 75));
    out[2] = cdrom_bcd(uint32_t(l % 75));
}

void cdrom_count_to_bcd_msf(int32_t count, uint8_t out[3])
{
    // A plain length, without that shift. With 75 frames a second and 4,500 a minute, a count of
    // 10000 gives 2 minutes, 13 seconds and 25 frames.
    const int32_t c = count < 0 ? 0 : count;
    out[0] = cdrom_bcd(uint32_t(c / 4500));
    out[1] = cdrom_bcd(uint32_t((c % 4500) / 75));
    out[2] = cdrom_bcd(uint32_t(c % 75));
}

void cdrom_respond(const uint8_t *bytes, int count)
{
    // A longer answer is cut to the FIFO's size. The count must not be negative, as it is cast to
    // an unsigned size. Unread bytes of the previous response are lost.
    if (count > kCdFifoBytes)
        count = kCdFifoBytes;
    std::memcpy(g_cdrom.regs.response_fifo, bytes, size_t(count));
    g_cdrom.regs.response_read = 0;
    g_cdrom.regs.response_count = count;
}

void cdrom_respond_stat(void)
{
    cdrom_respond(&g_cdrom.regs.stat_reg, 1);
}

void cdrom_respond_error(uint8_t code)
{
    // The error bit goes into the answer only; the status register itself is unchanged.
    const uint8_t r[2] = {uint8_t(g_cdrom.regs.stat_reg | kCdStatError), code};
    cdrom_respond(r, 2);
}

// Records the interrupt without raising it. Clearing the latch lets the new one through, and the
// due time holds it back until cdrom_present_irq is called after the delay.
void cdrom_set_irq(int n)
{
    ++g_cdrom.irq.generation;
    g_cdrom.regs.irq_flag = uint8_t(n);
    g_cdrom.irq.latched = 0;
    g_cdrom.irq.present_due = cdrom_now() + kCdPresentDelay;
    cdrom_trace(kCdTraceIrqSet, 0, uint32_t(n));
    g_psx_host.trace_event(PSX_EVENT_DEQ, PSX_EVENT_SOURCE_CDROM_IRQ, n);
}

void cdrom_note_masked_irq(void)
{
    // Masked means that the low three bits of flag and mask share nothing: 5 under a mask of 2 is
    // traced, 3 under the same mask is not.
    if (g_cdrom.regs.irq_flag && !(g_cdrom.regs.irq_flag & g_cdrom.regs.irq_enable & 7))
        cdrom_trace(kCdTraceMasked, 0, g_cdrom.regs.irq_flag);
}

void cdrom_present_irq(void)
{
    // Before the due time this does nothing, so it has to be called again later. A due time of 0
    // means no wait.
    if (g_cdrom.irq.present_due && cdrom_now() < g_cdrom.irq.present_due)
        return;
    // The latch limits each interrupt to one raise until a full acknowledge or a new interrupt
    // clears it.
    if (!(g_cdrom.regs.irq_flag & g_cdrom.regs.irq_enable & 7) || g_cdrom.irq.latched)
        return;
    psx_irq_raise(PSX_IRQ_CDROM, g_cdrom.regs.irq_flag);
    g_cdrom.irq.latched = 1;
    g_cdrom.irq.latched_generation = g_cdrom.irq.generation;
    g_psx_host.trace_event(PSX_EVENT_ISTAT_RAISE, 2, 0);
    cdrom_trace(kCdTraceRaised, 0, g_cdrom.regs.irq_flag);
    if (g_cdrom.regs.irq_flag == 1)
        cd_timing_note_exposed();
}

void cdrom_signal_irq(int n)
{
    cdrom_set_irq(n);
    cdrom_note_masked_irq();
    cdrom_present_irq();
}

int cdrom_data_fifo_unread(void)
{
    return g_cdrom.fifo.size > 0 && g_cdrom.fifo.pos < g_cdrom.fifo.size;
}

void cdrom_load_data_fifo(int force)
{
    // Unread bytes are never overwritten, not even by a forced load.
    if (!bfrd() || cdrom_data_fifo_unread())
        return;
    CdRingSlot &slot = g_cdrom.ring[g_cdrom.ring_read];
    if (slot.size <= 0)
        return;
    // A slot whose loaded count has reached its size was already handed over, and an unforced call
    // must not deliver it twice.
    if (!force && slot.loaded >= slot.size)
        return;
    std::memcpy(g_cdrom.fifo.data, slot.data, sizeof g_cdrom.fifo.data);
    g_cdrom.fifo.size = slot.size;
    g_cdrom.fifo.pos = 0;
    // Marks the slot as handed over but does not advance the ring, so a forced load can still
    // repeat it.
    slot.loaded = slot.size;
}

void cdrom_present_lid_open_irq_if_ready(void)
{
    // Waits until the flag is free, since raising now would replace an interrupt the guest has not
    // acknowledged.
    if (!g_cdrom.lid.irq_pending || g_cdrom.regs.irq_flag != 0)
        return;
    g_cdrom.regs.stat_reg = kCdStatShellOpen | kCdStatError;
    const uint8_t r[2] = {g_cdrom.regs.stat_reg, kCdStatIdError};
    cdrom_respond(r, 2);
    cdrom_signal_irq(5);
    g_cdrom.lid.irq_pending = 0;
}

void cdrom_lid_check(void)
{
    cdrom_present_lid_open_irq_if_ready();
    // The lid stays open until its interrupt has been delivered and the deadline has passed,
    // whichever comes later.
    if (g_cdrom.lid.irq_pending || !g_cdrom.lid.open || cdrom_now() < g_cdrom.lid.close_deadline)
        return;
    g_cdrom.lid.open = 0;
    g_cdrom.lid.close_deadline = 0;
    const uint8_t motor = g_cdrom.disc ? kCdStatMotor : 0;
    // Keeps only status bits 1 to 3, which drops the error bit, and leaves the shell-open bit set
    // although the lid is closed. The motor bit is added only with an image mounted.
    g_cdrom.regs.stat_reg = uint8_t((g_cdrom.regs.stat_reg & 0x0E) | kCdStatShellOpen | motor);
    cdrom_trace(kCdTraceLidClosed, 0, g_cdrom.disc ? 1 : 0);
}

void cdrom_open_lid_cycle(void)
{
    // Stream, audio and XA stop before the status changes. The image stays mounted; the open lid
    // alone makes cdrom_has_disc report none.
    cdrom_stop_stream();
    cdrom_stop_audio();
    cdrom_reset_xa();
    g_cdrom.regs.stat_reg = kCdStatShellOpen | kCdStatError;
    g_cdrom.lid.close_deadline = cdrom_now() + kCdLidOpenCycles;
    g_cdrom.lid.open = 1;
    g_cdrom.lid.opened_latch = 1;
    g_cdrom.lid.irq_pending = 1;
    // Delivers at once if no interrupt is set; otherwise an acknowledge or a later lid check does
    // it.
    cdrom_present_lid_open_irq_if_ready();
    cdrom_trace(kCdTraceLidCycle, 0, kCdLidOpenCycles);
}

extern "C" {

uint32_t cdrom_read(uint32_t phys)
{
    uint8_t v = 0;
    // The mask strips the segment bits, so 0xBF801800 and 0x1F801800 reach the same port. Other
    // addresses read 0.
    switch (phys & 0x1FFFFFFFu) {
    case kPortIndex: v = read_status(); break;
    case kPortCommand: v = read_response(); break;
    case kPortData: v = read_data(); break;
    case kPortFlags: v = read_flags(); break;
    default: break;
    }
    cdrom_trace(kCdTraceRead, phys, v, 1);
    return v;
}

void cdrom_write(uint32_t phys, uint32_t value)
{
    const uint8_t v = uint8_t(value);
    // Traced before the write takes effect, so the record precedes the events that the write
    // causes.
    cdrom_trace(kCdTraceWrite, phys, v, 1);
    switch (phys & 0x1FFFFFFFu) {
    case kPortIndex: g_cdrom.regs.index_reg = v & 3; break;
    case kPortCommand: write_port1(v); break;
    case kPortData: write_port2(v); break;
    case kPortFlags: write_port3(v); break;
    default: break;
    }
}

void cdrom_init(const char *path)
{
    reset_fifos();
    std::memset(g_cdrom.last.buffer, 0, sizeof g_cdrom.last.buffer);
    g_cdrom.speed.divisor = 1;
    // The registers, lid included, are reset before mounting, because the status chosen below
    // depends on both lid and image. If the path does not open, an image mounted earlier still
    // counts.
    reset_registers();
    reset_drive_state();
    mount(path);
    g_cdrom.regs.stat_reg = cdrom_has_disc() ? kCdStatMotor : kCdStatShellOpen;
    cdrom_diag_reset();
    cdrom_trace(kCdTraceReset, 0, g_cdrom.disc ? 1 : 0);
}

int cdrom_has_disc(void)
{
    return g_cdrom.disc && !g_cdrom.lid.open;
}

void debug_force_cd_reinsert(void)
{
    cdrom_open_lid_cycle();
}

uint64_t cdrom_read_failure_count(void)
{
    return g_cdrom_stats.read_failures;
}

} // extern "C"
