// The DMA controller's module state and the steps its files share.
#pragma once
#include "dma.h"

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

constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMasterEnable = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7F000000u;
constexpr uint32_t kDicrWritable = 0x00FF807Fu;
constexpr uint32_t kDicrMasterFlag = 1u << 31;

// RAM window whose CD-ROM blocks are not handed to overlay capture.
constexpr uint32_t kCaptureSkipLo = 0x1C0000u;
constexpr uint32_t kCaptureSkipHi = 0x200000u;

struct DmaChannel {
    uint32_t madr, bcr, chcr;
};

struct DmaMdecTransfer {
    uint8_t active, started;
    uint32_t total, remaining, credit, reserved;
};

struct DmaCdromTransfer {
    uint8_t active, reserved;
    uint32_t total, remaining, credit, start;
};

struct DmaDelayed {
    uint8_t active;
    uint32_t words, cycles_left;
};

// The current-channel globals, saved while nested channel work runs.
struct DmaWorkScope {
    uint32_t ch, madr, bcr, initiator;
};

extern DmaChannel dma_channels[kDmaChannels];
extern uint32_t dma_dpcr;
extern uint32_t dma_dicr; // bit 31 is never stored
extern DmaMdecTransfer dma_mdec_async[2];
extern DmaCdromTransfer dma_cdrom_async;
extern GpuLlDmaState dma_gpu_linked_list;
extern DmaDelayed dma_delayed[kDmaChannels];
extern uint32_t dma_ch_initiator_pc[kDmaChannels];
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
void dma_gpu_list_diag_reset(void);

// ---- Diagnostics (dma_diag.cpp) ----
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t before, uint32_t istat_before);
void dma_trace_channel(uint32_t kind, uint32_t ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before);
void dma_cdrom_history_open(void);
void dma_cdrom_history_word(uint32_t word);
void dma_cdrom_history_close(bool completed);
void dma_cd_log_append(int32_t lba, uint32_t address, uint32_t length);
void dma_diag_reset(void);
