// DMA diagnostics: the register and channel trace, the history of CD-ROM
// transfers, the log of CD-ROM blocks written to RAM and the state getter.
#include "dma_internal.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstring>

static_assert(sizeof(DmaTraceRecord) == 80, "trace record layout");
static_assert(sizeof(DmaCdromHistoryRecord) == 224, "CD-ROM history record layout");
static_assert(sizeof(DmaGpuOtStats) == 288, "walk statistics layout");
static_assert(sizeof(DmaHoldRecord) == 48, "hold record layout");
static_assert(sizeof(DmaDebugState) == 176, "debug state layout");

namespace {

struct CdLogRecord {
    int32_t lba;
    uint32_t address;
    uint32_t length;
};

DmaTraceRecord s_trace[DMA_TRACE_CAPACITY];
uint64_t s_trace_seq = 0;

DmaCdromHistoryRecord s_cd_history[DMA_CDROM_HISTORY_CAPACITY];
uint64_t s_cd_history_seq = 0;
DmaCdromHistoryRecord s_cd_open;
bool s_cd_open_active = false;

CdLogRecord s_cd_log[DMA_CD_LOG_CAPACITY];
uint64_t s_cd_log_total = 0;

DmaTraceRecord &next_trace()
{
    DmaTraceRecord &r = s_trace[s_trace_seq % DMA_TRACE_CAPACITY];
    r = DmaTraceRecord{};
    r.seq = s_trace_seq++;
    r.frame = s_frame_count;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.dpcr = dma_dpcr;
    return r;
}

void capture_drive(uint8_t values[4], uint8_t *reading, uint8_t *fifo_unread)
{
    DmaDriveValues d{};
    if (dma_ports->drive_values)
        dma_ports->drive_values(&d);
    values[0] = d.stat;
    values[1] = d.irq_flag;
    values[2] = d.mode;
    values[3] = d.request;
    if (reading)
        *reading = d.reading ? 1 : 0;
    *fifo_unread = d.fifo_unread ? 1 : 0;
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
    r.dicr_before = (before & ~kDicrMasterFlag) | (dma_master_flag(before) << 31);
    r.dicr_after = dma_dicr_read();
    r.istat_before = istat_before;
    r.istat_after = i_stat;
}

void dma_trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before)
{
    DmaTraceRecord &r = next_trace();
    const DmaChannel &c = dma_channels[ch];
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
    DmaCdromHistoryRecord &r = s_cd_open;
    const DmaChannel &c = dma_channels[3];
    r = DmaCdromHistoryRecord{};
    r.frame_start = s_frame_count;
    r.start_addr = dma_cdrom_async.start;
    r.words = dma_cdrom_async.total;
    r.bcr = c.bcr;
    r.chcr = c.chcr;
    r.dpcr = dma_dpcr;
    r.dicr_start = dma_dicr_read();
    r.istat_start = i_stat;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    capture_drive(r.drive_start, &r.drive_flags[0], &r.drive_flags[1]);
    s_cd_open_active = true;
}

void dma_cdrom_history_word(uint32_t word)
{
    if (!s_cd_open_active)
        return;
    DmaCdromHistoryRecord &r = s_cd_open;
    if (r.first_count < 16)
        r.first_words[r.first_count++] = word;
    if (r.last_count < 16) {
        r.last_words[r.last_count++] = word;
    } else {
        std::memmove(r.last_words, r.last_words + 1, 15 * sizeof(uint32_t));
        r.last_words[15] = word;
    }
    ++r.moved;
}

void dma_cdrom_history_close(bool completed)
{
    if (!s_cd_open_active)
        return;
    DmaCdromHistoryRecord &r = s_cd_open;
    r.seq = s_cd_history_seq;
    r.frame_end = s_frame_count;
    r.end_addr = dma_ram_offset(dma_channels[3].madr);
    r.dicr_end = dma_dicr_read();
    r.istat_end = i_stat;
    r.completed = completed ? 1 : 0;
    capture_drive(r.drive_end, nullptr, &r.drive_flags[2]);
    s_cd_history[s_cd_history_seq % DMA_CDROM_HISTORY_CAPACITY] = r;
    ++s_cd_history_seq;
    s_cd_open_active = false;
}

void dma_cd_log_append(int32_t lba, uint32_t address, uint32_t length)
{
    s_cd_log[s_cd_log_total % DMA_CD_LOG_CAPACITY] = CdLogRecord{lba, address, length};
    ++s_cd_log_total;
}

void dma_diag_reset(void)
{
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
    std::memset(s_cd_log, 0, sizeof s_cd_log);
    s_cd_log_total = 0;
    dma_gpu_list_diag_reset();
}

extern "C" {

uint64_t dma_debug_get_trace(const DmaTraceRecord **ring)
{
    if (ring)
        *ring = s_trace;
    return s_trace_seq;
}

void dma_debug_clear_trace(void)
{
    std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord **ring)
{
    if (ring)
        *ring = s_cd_history;
    return s_cd_history_seq;
}

void dma_debug_clear_cdrom_history(void)
{
    std::memset(s_cd_history, 0, sizeof s_cd_history);
    s_cd_open = DmaCdromHistoryRecord{};
    s_cd_history_seq = 0;
    s_cd_open_active = false;
}

uint64_t cd_dma_log_get_total(void)
{
    return s_cd_log_total;
}

void cd_dma_log_get_entry(uint64_t index, int32_t *lba, uint32_t *address, uint32_t *length)
{
    const bool held = index < s_cd_log_total && index + DMA_CD_LOG_CAPACITY >= s_cd_log_total;
    const CdLogRecord r = held ? s_cd_log[index % DMA_CD_LOG_CAPACITY] : CdLogRecord{-1, 0, 0};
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
    out->dpcr = dma_dpcr;
    out->dicr = dma_dicr_read();
    for (uint32_t ch = 0; ch < kDmaChannels; ++ch) {
        DmaDebugChannel &d = out->ch[ch];
        d.madr = dma_channels[ch].madr;
        d.bcr = dma_channels[ch].bcr;
        d.chcr = dma_channels[ch].chcr;
        if (ch < 2 && dma_mdec_async[ch].active) {
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, 1, dma_mdec_async[ch].remaining, dma_mdec_async[ch].credit};
        } else if (ch == 3 && dma_cdrom_async.active) {
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, 1, dma_cdrom_async.remaining, dma_cdrom_async.credit};
        } else if (ch == 2 && dma_gpu_linked_list.active) {
            const GpuLlDmaState &w = dma_gpu_linked_list;
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, 1, w.word_count - w.word_index, w.cycles_to_next};
        } else {
            const DmaDelayed &l = dma_delayed[ch];
            d = DmaDebugChannel{d.madr, d.bcr, d.chcr, l.active, l.words, l.cycles_left};
        }
    }
}
}
