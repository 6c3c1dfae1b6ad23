// The DMA controller's module state and the steps its files share.
#pragma once
#include "dma.h"
#include "core/base/diag_ring.h"

#include <stdint.h>

constexpr uint32_t kDmaChannels = 7;
constexpr uint32_t kDmaNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kDmaNoChannel = 0xFFFFFFFFu;

// Words a block may move at most: all of RAM once. A longer block moves this
// many and then completes as any other.
constexpr uint32_t kDmaBlockWordLimit = 0x80000u;

constexpr uint32_t kDmaRegBase = 0x1F801080u;
constexpr uint32_t kDmaDpcrAddr = 0x1F8010F0u;
constexpr uint32_t kDmaDicrAddr = 0x1F8010F4u;

constexpr uint32_t kChcrFromRam = 1u << 0;
constexpr uint32_t kChcrBackward = 1u << 1;
constexpr uint32_t kChcrBusy = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kChcrDoneMask = 0xEEFFFFFFu; // clears busy and trigger
// Channel 6 (ordering-table clear) keeps only bits 24, 28 and 30 of a
// write and always reads bit 1 (backward) as set.
constexpr uint32_t kOtcChannel = 6;
constexpr uint32_t kOtcWritable = 0x51000000u;
constexpr uint32_t kOtcKeepTrigger = 1u << 30;

constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMasterEnable = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7F000000u;
// Bits 0-5, the force bit, the enables and the master enable keep what is
// written; bits 6-14 read 0 on the console.
constexpr uint32_t kDicrWritable = 0x00FF803Fu;
constexpr uint32_t kDicrMasterFlag = 1u << 31;

// RAM window whose CD-ROM blocks are not handed to overlay capture.
constexpr uint32_t kCaptureSkipLo = 0x1C0000u;
constexpr uint32_t kCaptureSkipHi = 0x200000u;

struct DmaChannel {
    uint32_t madr, bcr, chcr;
};

// Flags are kept in words so that the state has no padding; in the section
// they travel as single bytes.
struct DmaMdecTransfer {
    uint32_t active, started;
    uint32_t total, remaining, credit, reserved;
};

struct DmaCdromTransfer {
    uint32_t active, reserved;
    uint32_t total, remaining, credit, start;
};

struct DmaDelayed {
    uint32_t active;
    uint32_t words, cycles_left;
};

// The controller's emulation state: exactly what its save-state section
// holds, nothing else.
struct DmaState {
    DmaChannel channels[kDmaChannels];
    uint32_t dpcr;
    uint32_t dicr; // bit 31 is never stored
    DmaMdecTransfer mdec[2];
    DmaCdromTransfer cdrom;
    GpuLlDmaState walker;
    DmaDelayed delayed[kDmaChannels];
};

// Channels idle and disabled, the priorities in channel order, no interrupt.
constexpr DmaState dma_power_on_state()
{
    DmaState s{};
    s.dpcr = 0x07654321u;
    return s;
}

// The save-state section (id 12, 253 bytes): the state in section order, at
// the section's widths.
template <class V> constexpr void dma_state_visit(V &v, DmaState &s)
{
    for (DmaChannel &c : s.channels) {
        v.u32(c.madr);
        v.u32(c.bcr);
        v.u32(c.chcr);
    }
    v.u32(s.dpcr);
    v.u32(s.dicr);
    for (DmaMdecTransfer &m : s.mdec) {
        v.u8(m.active);
        v.u8(m.started);
        v.u32(m.total);
        v.u32(m.remaining);
        v.u32(m.credit);
        v.u32(m.reserved);
    }
    v.u8(s.cdrom.active);
    v.u8(s.cdrom.reserved);
    v.u32(s.cdrom.total);
    v.u32(s.cdrom.remaining);
    v.u32(s.cdrom.credit);
    v.u32(s.cdrom.start);
    GpuLlDmaState &w = s.walker;
    v.u8(w.active);
    v.u8(w.phase);
    v.u8(w.deliver);
    v.u8(w.stopped);
    v.u32(w.start_address);
    v.u32(w.current_node);
    v.u32(w.next_node);
    v.u32(w.word_count);
    v.u32(w.word_index);
    v.u32(w.cycles_to_next);
    v.u32(w.nodes_visited);
    v.u32(w.node_limit);
    v.u32(w.steps);
    v.u32(w.ot_rank);
    for (DmaDelayed &d : s.delayed) {
        v.u8(d.active);
        v.u32(d.words);
        v.u32(d.cycles_left);
    }
}

struct DmaCdLogRecord {
    int32_t lba;
    uint32_t address;
    uint32_t length;
};

// Counters and diagnostics, outside the saved state; cleared by dma_init.
struct DmaCounters {
    uint32_t initiator_pc[kDmaChannels]; // guest pc that started each channel
    // Blocks cut to kDmaBlockWordLimit since power-on, and whether the first
    // has been reported.
    uint64_t overlong_blocks;
    bool overlong_reported;
    DmaCdromHistoryRecord cd_open; // the CD-ROM transfer in progress
    bool cd_open_active;
    // Channel 2: walk statistics, CPU holds, host-draw fast path.
    DmaGpuOtStats ot;
    uint64_t walk_start_cycle;
    uint32_t walk_chcr_reads;
    DmaHoldStats hold;
    uint64_t host_draw_nodes, host_draw_words;
};

// The counters and the rings (4 MiB, mostly never written), which clear
// only the slots they wrote.
struct DmaStats : DmaCounters {
    DiagRing<DmaTraceRecord, DMA_TRACE_CAPACITY> trace;
    DiagRing<DmaCdromHistoryRecord, DMA_CDROM_HISTORY_CAPACITY> cd_history;
    DiagRing<DmaCdLogRecord, DMA_CD_LOG_CAPACITY> cd_log;
    DiagRing<DmaHoldRecord, DMA_HOLD_RING_CAPACITY> holds;
};

// The current-channel globals, saved while nested channel work runs.
struct DmaWorkScope {
    uint32_t ch, madr, bcr, initiator;
};

extern DmaState g_dma;
extern DmaStats g_dma_stats;
extern const DmaDevicePorts *dma_ports;

// ---- Shared steps (dma.cpp) ----
uint32_t dma_master_flag(uint32_t dicr);
uint32_t dma_dicr_read(void);
bool dma_channel_enabled(uint32_t ch);
bool dma_channel_busy(uint32_t ch);
uint32_t dma_ram_offset(uint32_t address);
uint32_t dma_step(uint32_t ch, uint32_t offset);
void dma_complete_transfer(uint32_t ch);
DmaWorkScope dma_work_begin(uint32_t ch);
void dma_work_end(const DmaWorkScope &saved);
uint32_t dma_saturating_add(uint32_t a, uint32_t b);
// The words a block of `words` moves: at most kDmaBlockWordLimit. A longer
// one is counted, and the first since power-on reported on stderr.
uint32_t dma_block_words_capped(uint32_t ch, uint32_t words);

// ---- Channel transfers (dma_channels.cpp) ----
void dma_run_channel(uint32_t ch, uint32_t words);
void dma_cancel_channel(uint32_t ch);
void dma_advance_mdec(uint32_t ch, uint32_t elapsed);
void dma_advance_cdrom(uint32_t elapsed);
uint32_t dma_mdec_deadline(uint32_t ch);
uint32_t dma_cdrom_deadline(void);

// ---- Channel 2 linked lists (dma_gpu_list.cpp) ----
void dma_gpu_list_start(void);
void dma_gpu_list_cancel(void);
void dma_gpu_list_advance(uint32_t elapsed);
bool dma_gpu_list_running(void);
void dma_gpu_list_note_chcr_read(void);
void dma_gpu_list_reset(void);

// ---- Diagnostics (dma_diag.cpp) ----
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t before, uint32_t istat_before);
void dma_trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before);
void dma_cdrom_history_open(void);
void dma_cdrom_history_word(uint32_t word);
void dma_cdrom_history_close(bool completed);
void dma_cd_log_append(int32_t lba, uint32_t address, uint32_t length);
void dma_diag_reset(void);
