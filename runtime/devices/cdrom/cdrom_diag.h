// CD-ROM diagnostics: the register and event trace, the command and sector
// histories, read bursts in host time, per-sector timing records with their
// statistics, the warm-route statistics and the debug snapshot. Every ring
// carries a running 64-bit sequence number in each record (the slot is the
// sequence modulo the capacity). None of this changes emulated behaviour.
// Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
#define CDROM_TRACE_CAPACITY 65536u
#define CDROM_COMMAND_HISTORY_CAPACITY 8192u
#define CDROM_SECTOR_HISTORY_CAPACITY 8192u
#define CDROM_BURST_CAPACITY 128u
#define CDROM_TIMING_CAPACITY 4096u

// One register access or drive event, with the drive's registers after it.
typedef struct CdromTraceRecord {
    uint64_t seq;
    uint32_t value, detail;
    uint32_t func;     // guest function entry being executed
    uint32_t store_pc; // pc of the last guest store
    uint32_t frame;
    uint32_t istat;
    uint8_t kind, flag; // kind is a character code
    uint8_t index_reg, stat_reg, irq_enable, irq_flag;
    uint8_t param_count, response_read, response_count; // low 8 bits
    uint8_t fifo_unread;
    uint8_t request_reg, mode_reg;
    uint8_t scheduled_code, scheduled_active;
    uint8_t reading, read_cmd;
    uint32_t fifo_pos, fifo_size;
    uint32_t scheduled_cycles; // until the second response, 0 when none or due
    uint32_t read_delay;
} CdromTraceRecord;

// A command executed (kind 'C') or queued (kind 'Q'), with the drive as it
// stands after it.
typedef struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, func, store_pc, istat;
    uint8_t kind, command, param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect;
    uint8_t read_cmd, reading;
    uint8_t scheduled_code, scheduled_active;
    uint8_t queued_code, queued_valid;
    uint8_t response_count;
    uint8_t response[16];
    uint8_t reserved[3];
} CdromCommandRecord;

// A sector read by the stream or accepted from memory.
typedef struct CdromSectorRecord {
    uint64_t seq;
    uint32_t lba;
    uint32_t size; // placed in the ring; 2,048 for a sector not delivered
    uint32_t frame;
    uint8_t mode_reg, have_raw, raw_mode;
    uint8_t file, channel, submode, coding;
    uint8_t delivered, played, withheld;
    uint16_t captured; // bytes of data kept, at most 128
    uint8_t data[128];
} CdromSectorRecord;

// A run of delivered data sectors within 30 frames of each other.
typedef struct CdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick_ms, last_tick_ms; // host monotonic milliseconds
    uint32_t sectors;
    uint32_t rate;    // the warm route's rate, else the instant rate
    uint32_t divisor; // 0 while a warm route is active, else the speed divisor
    uint32_t reserved;
} CdromBurst;

// Timing record flags.
enum {
    CDROM_TIMING_DATA = 0x01,       // a data sector
    CDROM_TIMING_DMA_REFILL = 0x02, // made current under DMA without an interrupt
    CDROM_TIMING_PENDED = 0x04,     // its INT1 was pended
    CDROM_TIMING_LOST = 0x08,       // its pended INT1 was lost
    CDROM_TIMING_ARMED = 0x10,      // INT1 set
    CDROM_TIMING_EXPOSED = 0x20,    // INT1 raised at the interrupt controller
};

// One sector the stream produced.
typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t scheduled; // the deadline it was scheduled for (the actual cycle when none)
    uint64_t actual;
    uint64_t armed;
    uint64_t exposed;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
    uint8_t reserved[7];
} CdromTimingRecord;

// The drive at a glance, for the debug server, the DMA controller and the
// presenter.
typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t scheduled_code, queued_code, queued_valid, queued_param_count;
    uint32_t disc_present;
    uint32_t param_count, response_read, response_count;
    uint32_t fifo_pos, fifo_unread, fifo_size;
    uint32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    uint32_t read_delay;
    uint32_t present_cycles; // until the interrupt reaches the controller
    uint32_t scheduled_active, scheduled_cycles, scheduled_latch;
    uint32_t speed_divisor;
    uint32_t istat;
    uint32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint8_t reserved[16];
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;

// What cdrom_debug_copy_last_sector reports of the data FIFO and the last
// sector.
typedef struct CdromLastSectorFacts {
    uint32_t fifo_unread, fifo_pos, fifo_size;
    uint32_t lba, size, frame;
    uint8_t mode, have_raw;
} CdromLastSectorFacts;

// ---- Rings: the records' address through `out` (when not null); the
// result is the next sequence number ----
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **out);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);

// ---- Read bursts ----
// The newest min(max, held) bursts, newest first; 0 when max <= 0.
int32_t cdrom_get_bursts(CdromBurst *out, int32_t max);
uint64_t cdrom_get_burst_total(void);
uint64_t cdrom_get_dataready_fires(void);
// The drive's counters (which a drive reset keeps) and its read bursts back
// to none.
void cdrom_counters_reset(void);

// ---- Sector timing ----
uint64_t cdrom_timing_total(void);
// Copies record `seq` while the ring still holds it: 1, else 0.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out);
// Restarts the statistics window.
void cdrom_timing_reset(void);
// The window's statistics as JSON members; nothing is written when buffer
// is null or size is not positive (result 0), else the result is the length
// of the whole text.
int cdrom_timing_stats_json(char *buffer, int size);
// The warm-route tracking as JSON members, with the same conventions.
int cdrom_warm_route_stats_json(char *buffer, int size);

// ---- Snapshot and last sector ----
void cdrom_debug_snapshot(CdromDebugSnapshot *out);
// Fills facts (when not null) and copies min(length, size - offset) bytes of
// the last sector from offset to dst; 0 when dst is null, the last sector is
// empty or offset is at or past its end.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *dst,
                                      CdromLastSectorFacts *facts);

// The netplay bisect line of one command ("ISSUE", "QUEUE" or "DONE"); only
// printed while the session's CD bisect is active. Returns 0.
int cd_bisect_cmd_log(const char *tag, uint8_t command, const uint8_t *params, int count);
}
