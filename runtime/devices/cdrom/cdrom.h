// CD-ROM drive: the controller behind the four byte ports 0x1F801800..3,
// its command executor, the read stream that feeds the data FIFO, and its
// timing on the guest clock. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
// What the CD-ROM DMA history records of the drive at the start and end of
// a transfer.
typedef struct DmaDriveValues {
    uint8_t stat, irq_flag, mode, request; // registers
    uint8_t reading, fifo_unread;          // flags
} DmaDriveValues;

// ---- Device service ----
// Cycles until the drive next needs service; 0xFFFFFFFF when nothing is
// scheduled or I_MASK bit 2 is clear.
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
void cdrom_advance(uint32_t cycles);
void cdrom_tick(void); // one millisecond of guest time

// ---- The four byte registers 0x1F801800..0x1F801803 ----
uint32_t cdrom_read(uint32_t phys);
void cdrom_write(uint32_t phys, uint32_t value);

// ---- Lifecycle ----
// Resets the controller; with a path, closes any mounted image and mounts
// that one (a path that does not open leaves no disc).
void cdrom_init(const char *path);
// 1 when an image is mounted and the lid is closed.
int cdrom_has_disc(void);
// The lid-open sequence on the mounted image: stream, audio and XA stop,
// the lid opens for two seconds and the lid-open interrupt is delivered
// once nothing else is pending.
void debug_force_cd_reinsert(void);

// ---- Speed ----
// 1 real time, 2 or 4 that many times faster, 0 instant (sectors per frame).
void cdrom_set_speed(int32_t divisor);
void cdrom_set_game_speed(int32_t divisor);
int32_t cdrom_notify_game_started(void); // applies the game's divisor
void cdrom_set_instant_rate(int32_t sectors_per_frame); // clamped to 1..4096
int32_t cdrom_get_instant_rate(void);

// ---- After a save state was loaded ----
void cdrom_accelerate_after_savestate(void);
void cdrom_apply_savestate_delay_caps(int verbose);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int32_t cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_resync_deadlines_after_restore(void);

// ---- DMA channel 3 ----
// Whether the channel may take a word now; while a transfer is armed this
// also moves the current ring slot into an empty data FIFO.
int cdrom_dma_ready(void);
// The next four data-FIFO bytes as a little-endian word; 0 when the request
// register's BFRD bit is clear or fewer than four unread bytes remain.
uint32_t cdrom_dma_read(void);
// Up to n words while the drive is ready; returns the words taken.
uint32_t cdrom_dma_read_words(uint32_t *out, uint32_t n);
// Up to n words stored into guest RAM from `address` upward (wrapping inside
// RAM) while the drive is ready, each marked as changed code; returns the
// words stored. The caller keeps its own transfer bookkeeping.
uint32_t cdrom_dma_to_ram(uint32_t address, uint32_t n);
// Words in one sector as the FIFO holds it or the mode will deliver it.
uint32_t cdrom_dma_sector_word_count(void);
// The drive's registers and flags that the channel-3 history records.
void cdrom_dma_drive_values(DmaDriveValues *out);

// ---- Queries ----
int32_t cdrom_get_setloc_lba(void);
int32_t cdrom_get_stream_start_lba(void);
int32_t cdrom_get_delivered_lba(void);
int64_t cdrom_get_stream_generation(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);
// Sectors the image could not supply, each answered with INT5.
uint64_t cdrom_read_failure_count(void);
}
