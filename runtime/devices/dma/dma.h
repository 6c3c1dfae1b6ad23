// DMA controller: seven channels between guest RAM and the devices (0 MDEC
// in, 1 MDEC out, 2 GPU, 3 CD-ROM, 4 SPU, 5 PIO, 6 ordering-table clear),
// the control register DPCR and the interrupt register DICR (line 3).
#pragma once
#include "dma_gpu_ll.h"
#include "core/bus/dma_access.h"
#include "devices/cdrom/cdrom.h"

#include <stdint.h>

extern "C" {
// Accesses to addresses the register block does not decode.
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;

// ---- Lifetime ----
// Power-on state: channels, transfers and walker cleared, DPCR 0x07654321,
// DICR 0, diagnostic rings cleared.
void dma_init(void);

// ---- Device service ----
// Cycles until dma_advance must next run, whatever I_MASK; 0xFFFFFFFF: none.
uint32_t dma_cycles_to_internal_event(void);
// Lower bound of the cycles to a completion; none unless I_MASK bit 3 is set.
uint32_t dma_cycles_to_irq(uint32_t i_mask);
// As dma_cycles_to_irq, counting only channels whose DICR enable and the
// master enable are set.
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
void dma_advance(uint32_t cycles);

// ---- Registers 0x1F801080..0x1F8010FF as 32-bit words ----
uint32_t dma_read(uint32_t phys);
void dma_write(uint32_t phys, uint32_t value);
// Writes only the bits of `value` enabled in `byte_mask` (word address).
void dma_write_masked(uint32_t phys, uint32_t value, uint32_t byte_mask);
// DICR with bit 31 computed, and DPCR; no side effects.
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);

// ---- Channel 3 ----
// 1 while a CD-ROM transfer to RAM is armed and enabled.
int dma_cdrom_transfer_active(void);
// 1 while an MDEC, CD-ROM or GPU-list transfer is under way in any state:
// these move words with the time that passes, at every step.
int dma_paced_transfer_active(void);
// Writes host bytes into RAM as a CD-ROM transfer would (no register,
// flag or interrupt changes); lba < 0 keeps the block out of the CD DMA log.
int dma_host_cdrom_write(uint32_t address, const uint8_t *bytes, uint32_t length, int32_t lba);

// The drive and SPU services channels 3 and 4 use. Tests install scripted
// ones; null restores the drive's and the SPU's own. A null drive_values
// records zeros.
typedef struct DmaDevicePorts {
    int (*cdrom_ready)(void);
    uint32_t (*cdrom_read)(void);
    uint32_t (*cdrom_sector_words)(void);
    int32_t (*cdrom_setloc_lba)(void);
    void (*drive_values)(DmaDriveValues *out);
    uint32_t (*spu_write)(uint32_t word);
    uint32_t (*spu_read)(void);
} DmaDevicePorts;
void dma_install_device_ports(const DmaDevicePorts *ports);

// ---- Channel 2 linked lists ----
int dma_gpu_linked_list_active(void);
// Mod host-draw ranges (slots 0 and 1) in the GPU-DMA arena, whose lists are
// drawn without guest time; size 0 clears a slot. 1 when stored.
int psx_mod_set_host_gpu_draw_range(uint32_t slot, uint32_t address, int32_t size);

// ---- Save-state section 12 ----
#define DMA_SNAPSHOT_BYTES 253u
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t *buffer);
int dma_snapshot_len_ok(uint32_t length);
// 1 when dma_snapshot_read would restore the section; nothing is changed.
int dma_snapshot_validate(const uint8_t *buffer, uint32_t length);
int dma_snapshot_read(const uint8_t *buffer, uint32_t length);
// The controller's digest: CRC-32 of its section.
uint32_t dma_state_digest(void);

// ---- Diagnostics ----
enum { DMA_TRACE_DICR_WRITE = 0x57, DMA_TRACE_START = 0x53, DMA_TRACE_COMPLETE = 0x43 };
#define DMA_TRACE_CAPACITY 16384u
#define DMA_CDROM_HISTORY_CAPACITY 8192u
#define DMA_CD_LOG_CAPACITY 65536u
#define DMA_HOLD_RING_CAPACITY 4096u

typedef struct DmaTraceRecord {
    uint64_t seq;
    uint64_t frame;
    uint32_t kind;
    int32_t channel; // -1 for a DICR write
    uint32_t words;
    uint32_t reg;
    uint32_t value;
    uint32_t mask;
    uint32_t madr, bcr, chcr, dpcr;
    uint32_t dicr_before, dicr_after;
    uint32_t istat_before, istat_after;
    uint32_t func;
    uint32_t store_pc;
} DmaTraceRecord;

typedef struct DmaCdromHistoryRecord {
    uint64_t seq;
    uint64_t frame_start, frame_end;
    uint32_t start_addr, end_addr;
    uint32_t words, moved;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t istat_start, istat_end;
    uint32_t func, store_pc;
    // Drive status, interrupt flag, mode and request registers at start and end.
    uint8_t drive_start[4], drive_end[4];
    // Reading at start, data FIFO holding unread bytes at start and at end.
    uint8_t drive_flags[3];
    uint8_t completed; // 1 completed, 0 cancelled
    uint8_t first_count, last_count;
    uint32_t first_words[16];
    uint32_t last_words[16]; // a sliding window of the words moved last
    // The drive's last sector, its FIFO's sector size, and the FIFO read
    // position at start and end.
    int32_t lba, sector_size, read_pos_start, read_pos_end;
} DmaCdromHistoryRecord;

typedef struct DmaCancelRecord {
    uint32_t store_pc, chcr, nodes, steps, cycles, chcr_reads;
} DmaCancelRecord;

typedef struct DmaGpuOtStats {
    uint64_t walks_started, restarts_while_walking, walks_completed, walks_cancelled;
    uint32_t last_nodes, max_nodes, last_steps, max_steps;
    uint64_t last_cycles, max_cycles;
    uint32_t walk_active;
    uint64_t chcr_reads, chcr_reads_walking;
    uint32_t initiator_pc;
    uint32_t cancel_index;
    DmaCancelRecord cancels[8];
} DmaGpuOtStats;

typedef struct DmaHoldRecord {
    uint64_t seq;
    uint64_t start_cycle;
    uint32_t cycles, steps, iterations, host_us, frame, store_pc, madr;
    uint8_t in_exception, still_active;
} DmaHoldRecord;

typedef struct DmaHoldStats {
    uint64_t holds, cycles, host_us, steps, iterations;
    uint64_t exception_holds, exception_cycles, exception_host_us;
} DmaHoldStats;

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr, busy, remaining, cycles;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaDebugChannel ch[7];
} DmaDebugState;

void dma_debug_get_state(DmaDebugState *out);
// Blocks longer than 0x80000 words (all of RAM) since power-on; each moved
// only its first 0x80000 words and then completed.
uint64_t dma_debug_overlong_blocks(void);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats *out);
uint64_t dma_debug_get_trace(const DmaTraceRecord **ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord **ring);
void dma_debug_clear_cdrom_history(void);
uint64_t cd_dma_log_get_total(void);
// The record with running index `index` while still held; else *lba = -1.
void cd_dma_log_get_entry(uint64_t index, int32_t *lba, uint32_t *address, uint32_t *length);
void dma_debug_get_gpu_hold(DmaHoldStats *stats, const DmaHoldRecord **ring);
void dma_debug_host_draw(uint64_t *nodes, uint64_t *steps);
}
