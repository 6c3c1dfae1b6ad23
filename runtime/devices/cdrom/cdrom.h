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
    int32_t lba;                           // the last sector's, -1 none
    int32_t sector_size, read_pos;         // the data FIFO's sector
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
// Resets the controller; with a path, mounts that image in place of the
// mounted one. A path that does not open keeps the mounted image (or none).
void cdrom_init(const char *path);
// 1 when an image is mounted and the lid is closed.
int cdrom_has_disc(void);
// The lid-open sequence on the mounted image: stream, audio and XA stop,
// the lid opens for two seconds and the lid-open interrupt is delivered
// once nothing else is pending.
void debug_force_cd_reinsert(void);

// ---- Disc roster (multi-disc games) ----
// Replaces the roster with the first min(count, 8) paths, skipping null
// paths and paths of 1,024 characters or more (they take no number); the
// selection becomes `selected` when it names a kept entry, else 0.
void cdrom_disc_roster_set(const char *const *paths, int32_t count, int32_t selected);
int32_t cdrom_disc_roster_count(void);
// Path of 1-based disc n, null when there is none.
const char *cdrom_disc_roster_path(int32_t n);
// 1-based number of the mounted roster disc, 0 for none.
int32_t cdrom_disc_selected(void);
// Disc change to roster disc n: the new image is opened first, then the
// lid opens for two seconds with the stream, CD audio and XA stopped, and
// the new image is mounted behind it. 1 when changed; 0 when refused or the
// image does not open, in which case nothing changes.
int cdrom_disc_select(int32_t n);
// Sectors and tracks of the mounted image; 0 when none.
uint32_t cdrom_mounted_sector_count(void);
uint32_t cdrom_mounted_track_count(void);

// ---- Warm routes ----
// Appends a route: after a seek to arm_lba, seeks that follow lbas[0..count)
// in order stream at `rate` sectors per 60 Hz frame (clamped to 1..4096).
// 1 when registered; 0 (nothing changes) with 16 routes already, count
// outside 1..64, arm_lba < 0 or lbas null.
int cdrom_register_warm_route(int32_t arm_lba, const uint32_t *lbas, uint32_t count, int32_t rate);
// Enables or disables the tracking (disabling resets it); the new flag.
int cdrom_warm_route_set_enabled(int on);

// ---- Resident sectors (the mod runtime's disc data in memory) ----
// Delivers the sector the stream reads next at once from `data` (2,048
// bytes) when it equals the disc's sector byte for byte and the drive is
// exactly at the point of reading it: 1; else 0 and nothing changes.
int cdrom_resident_feed_sector(int32_t lba, const uint8_t *data);
// Writes the whole read into guest RAM; nonzero when done.
typedef int (*CdromResidentCopy)(void *user);
// Completes a pending ReadN of `count` sectors at `lba` from memory: when
// the last sector equals `last_data` on the disc and `copy` succeeds, the
// drive is left as if the guest had read the whole range. 1 / 0 (refused,
// nothing changes).
int cdrom_resident_complete_read(int32_t lba, int32_t count, const uint8_t *last_data, CdromResidentCopy copy,
                                 void *user);

// ---- Save-state section 11 ----
// Layouts: the base record, then the ring extension, then two flags.
#define CDROM_SNAPSHOT_BASE_BYTES 4935u
#define CDROM_SNAPSHOT_RING_BYTES 23739u
#define CDROM_SNAPSHOT_BYTES 23745u
// The one field sequence of every layout, written through a cursor: bytes
// go to pos while they fit before end (a null pos only counts them), and
// `bytes` counts every field.
typedef struct CdromSnapCursor {
    uint8_t *pos;
    uint8_t *end;
    uint32_t bytes;
} CdromSnapCursor;
enum { CDROM_SNAP_BASE = 0, CDROM_SNAP_RING = 1, CDROM_SNAP_FLAGS = 2 };
void cdrom_snap_emit(CdromSnapCursor *cursor, int layout);
uint32_t cdrom_snapshot_bytes(void);
// Writes the newest layout into a buffer of cdrom_snapshot_bytes(); the
// bytes written.
uint32_t cdrom_snapshot_write(uint8_t *buffer);
int cdrom_snapshot_len_ok(uint32_t length);
// 1 when the section has one of the three layouts with values the drive
// can hold.
int cdrom_snapshot_validate(const uint8_t *data, uint32_t length);
// Validates, then restores: 1. 0 leaves the drive unchanged.
int cdrom_snapshot_read(const uint8_t *data, uint32_t length);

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
// 1 while the drive's catch-up over a stretch without events comes to the
// same state whether it runs once or in pieces: all it does there is count
// its delays down. Work that ends without an event of its own (a held or
// warm-routed stream, CD audio play, a response waiting for the guest's
// acknowledge, a lid cycle) makes the pieces matter.
int cdrom_catch_up_splits_freely(void);
// Sectors the image could not supply, each answered with INT5.
uint64_t cdrom_read_failure_count(void);
}
