// DMA diagnostics: the register and channel trace, the history of CD-ROM
// transfers, the log of CD-ROM blocks written to RAM and the state getter.
#include "dma_internal.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstring>

// The getters give readers direct pointers to trace, history and hold records, so a changed field
// changes what they must parse; these checks stop the build first.
static_assert(sizeof(DmaTraceRecord) == 80, "trace record layout");
static_assert(sizeof(DmaCdromHistoryRecord) == 240, "CD-ROM history record layout");
static_assert(sizeof(DmaGpuOtStats) == 288, "walk statistics layout");
static_assert(sizeof(DmaHoldRecord) == 48, "hold record layout");
static_assert(sizeof(DmaDebugState) == 176, "debug state layout");

namespace {

// Takes a new slot and fills the fields common to both kinds of trace record. The append has
// already raised the total, hence seq is the total minus one.
DmaTraceRecord &next_trace()
{
    DmaTraceRecord &r = g_dma_stats.trace.append();
    r.seq = g_dma_stats.trace.total - 1;
    r.frame = s_frame_count;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.dpcr = g_dma.dpcr;
    return r;
}

DmaDriveValues capture_drive(uint8_t values[4], uint8_t *reading, uint8_t *fifo_unread)
{
    DmaDriveValues d{};
    // Preset so that -1 stands for no sector when no port reports one; with a null drive_values
    // the other values stay zero.
    d.lba = -1;
    if (dma_ports->drive_values)
        dma_ports->drive_values(&d);
    values[0] = d.stat;
    values[1] = d.irq_flag;
    values[2] = d.mode;
    values[3] = d.request;
    // Closing a record passes null here because the reading state is kept for the start alone;
    // `fifo_unread` must not be null.
    if (reading)
        *reading = d.reading ? 1 : 0;
    *fifo_unread = d.fifo_unread ? 1 : 0;
    return d;
}

} // namespace

void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t before, uint32_t istat_before)
{
    DmaTraceRecord &r = next_trace();
    r.kind = DMA_TRACE_DICR_WRITE;
    r.channel = -1;
    r.reg = kDmaDicrAddr;
    r.value = value;
    r.mask = mask;
    // Bit 31 is computed, not stored, so the raw earlier value gets it worked out here to be
    // comparable with dicr_after.
    r.dicr_before = (before & ~kDicrMasterFlag) | (dma_master_flag(before) << 31);
    r.dicr_after = dma_dicr_read();
    r.istat_before = istat_before;
    r.istat_after = i_stat;
}

// Must be called after the change being traced: the channel, DICR and I_STAT are read now as the
// state after it, while the two earlier values come from the caller.
void dma_trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before)
{
    DmaTraceRecord &r = next_trace();
    const DmaChannel &c = g_dma.channels[ch];
    r.kind = kind;
    r.channel = static_cast<int32_t>(ch);
    r.words = words;
    r.madr = c.madr;
    r.bcr = c.bcr;
    r.chcr = c.chcr;
    r.dicr_before = dicr_before;
    r.dicr_after = dma_dicr_read();
    r.istat_before = istat_before;
    r.istat_after = i_stat;
}

void dma_cdrom_history_open(void)
{
    DmaCdromHistoryRecord &r = g_dma_stats.cd_open;
    const DmaChannel &c = g_dma.channels[3];
    // Starts the word counts at zero. There is one open record, so opening another discards a
    // record that was not closed.
    r = DmaCdromHistoryRecord{};
    r.frame_start = s_frame_count;
    r.start_addr = g_dma.cdrom.start;
    r.words = g_dma.cdrom.total;
    r.bcr = c.bcr;
    r.chcr = c.chcr;
    r.dpcr = g_dma.dpcr;
    r.dicr_start = dma_dicr_read();
    r.istat_start = i_stat;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    const DmaDriveValues d = capture_drive(r.drive_start, &r.drive_flags[0], &r.drive_flags[1]);
    r.lba = d.lba;
    r.sector_size = d.sector_size;
    r.read_pos_start = d.read_pos;
    g_dma_stats.cd_open_active = true;
}

void dma_cdrom_history_word(uint32_t word)
{
    if (!g_dma_stats.cd_open_active)
        return;
    DmaCdromHistoryRecord &r = g_dma_stats.cd_open;
    if (r.first_count < 16)
        r.first_words[r.first_count++] = word;
    if (r.last_count < 16) {
        r.last_words[r.last_count++] = word;
    } else {
        // The oldest word drops out to make room. After 20 words, first_words holds words 1 to 16
        // and last_words holds words 5 to 20.
        std::memmove(r.last_words, r.last_words + 1, 15 * sizeof(uint32_t));
        r.last_words[15] = word;
    }
    ++r.moved;
}

void dma_cdrom_history_close(bool completed)
{
    // With no open record this does nothing, so a second close, or a close after the history was
    // cleared, adds no entry.
    if (!g_dma_stats.cd_open_active)
        return;
    DmaCdromHistoryRecord &r = g_dma_stats.cd_open;
    r.seq = g_dma_stats.cd_history.total;
    r.frame_end = s_frame_count;
    // MADR has already stepped past the last word, so this is the address the next word would have
    // used.
    r.end_addr = dma_ram_offset(g_dma.channels[3].madr);
    // Callers close the record before completing the channel, so DICR and I_STAT are kept as they
    // were before the completion changes them.
    r.dicr_end = dma_dicr_read();
    r.istat_end = i_stat;
    r.completed = completed ? 1 : 0;
    r.read_pos_end = capture_drive(r.drive_end, nullptr, &r.drive_flags[2]).read_pos;
    g_dma_stats.cd_history.append(r);
    g_dma_stats.cd_open_active = false;
}

void dma_cd_log_append(int32_t lba, uint32_t address, uint32_t length)
{
    g_dma_stats.cd_log.append(DmaCdLogRecord{lba, address, length});
}

void dma_diag_reset(void)
{
    DmaStats &s = g_dma_stats;
    // Assigning through the base class resets the counters and leaves the rings to their own clear
    // calls below.
    static_cast<DmaCounters &>(s) = DmaCounters{};
    s.trace.clear();
    s.cd_history.clear();
    s.cd_log.clear();
    s.holds.clear();
}

extern "C" {

uint64_t dma_debug_get_trace(const DmaTraceRecord **ring)
{
    if (ring)
        *ring = g_dma_stats.trace.records;
    // The total also numbers the records: the newest one has a seq of the total minus one.
    return g_dma_stats.trace.total;
}

void dma_debug_clear_trace(void)
{
    g_dma_stats.trace.clear();
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord **ring)
{
    if (ring)
        *ring = g_dma_stats.cd_history.records;
    return g_dma_stats.cd_history.total;
}

void dma_debug_clear_cdrom_history(void)
{
    g_dma_stats.cd_history.clear();
    // The open record goes too, so a CD-ROM transfer under way now leaves no history entry: its
    // later words and its close find nothing open.
    g_dma_stats.cd_open = DmaCdromHistoryRecord{};
    g_dma_stats.cd_open_active = false;
}

uint64_t cd_dma_log_get_total(void)
{
    return g_dma_stats.cd_log.total;
}

void cd_dma_log_get_entry(uint64_t index, int32_t *lba, uint32_t *address, uint32_t *length)
{
    // Null when the index is no longer held; the caller then gets lba -1 with a zero address and
    // length.
    const DmaCdLogRecord *held = g_dma_stats.cd_log.at(index);
    const DmaCdLogRecord r = held ? *held : DmaCdLogRecord{-1, 0, 0};
    if (lba)
        *lba = r.lba;
    if (address)
        *address = r.address;
    if (length)
        *length = r.length;
}

void dma_debug_get_state(DmaDebugState *out)
{
    if (!out)
        return;
    *out = DmaDebugState{};
    out->dpcr = g_dma.dpcr;
    out->dicr = dma_dicr_read();
    for (uint32_t ch = 0; ch < kDmaChannels; ++ch) {
        DmaDebugChannel &d = out->ch[ch];
        d.madr = g_dma.channels[ch].madr;
        d.bcr = g_dma.channels[ch].bcr;
        d.chcr = g_dma.channels[ch].chcr;
        // An active transfer is reported as busy from the controller's own state, whatever CHCR
        // says. For the MDEC and CD-ROM channels, `cycles` is the credit earned, not a time left.
        if (ch < 2 && g_dma.mdec[ch].active) {
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, 1, g_dma.mdec[ch].remaining, g_dma.mdec[ch].credit};
        } else if (ch == 3 && g_dma.cdrom.active) {
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, 1, g_dma.cdrom.remaining, g_dma.cdrom.credit};
        } else if (ch == 2 && g_dma.walker.active) {
            const GpuLlDmaState &w = g_dma.walker;
            // For a list, `remaining` counts the words left in the current node, not in the whole
            // list.
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, 1, w.word_count - w.word_index, w.cycles_to_next};
        } else {
            const DmaDelayed &l = g_dma.delayed[ch];
            // Here `cycles` counts down to the completion, and the words have already moved.
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, l.active, l.words, l.cycles_left};
        }
    }
}
}
