// State and routines shared by the CD-ROM controller's source files
// (cdrom.cpp ports and interrupts, cdrom_commands.cpp, cdrom_stream.cpp,
// cdrom_timing.cpp, cdrom_audio.cpp, cdrom_routes.cpp, cdrom_disc.cpp,
// cdrom_resident.cpp, cdrom_snapshot.cpp, cdrom_diag.cpp,
// cdrom_timing_records.cpp). Nothing outside the drive includes this except
// its tests.
#pragma once

#include "cdrom.h"
#include "cdrom_diag.h"
#include "psx_cpu.h"
#include "devices/disc/iso_interface.h"

#include <stdint.h>

// ---- Sizes and times ----
constexpr int kCdFifoBytes = 16;          // parameter and response FIFOs
constexpr int kCdSlotBytes = 2340;        // header, subheader, data, error codes
constexpr int kCdRingSlots = 8;
constexpr int kCdUserBytes = 2048;
constexpr int kCdRawBytes = 2352;
constexpr int kCdBuiltSectorBytes = 2060; // built header, 8 zeros, user data
constexpr int kCdRawUserOffset = 24;
constexpr int32_t kCdFramesBeforeLba0 = 150;

constexpr uint32_t kCdPresentDelay = 5000;
constexpr uint32_t kCdRedeliverDelay = 500;
constexpr uint32_t kCdSectorSingle = 451584; // 33,868,800 / 75
constexpr uint32_t kCdSectorDouble = 225792;
constexpr uint32_t kCdFrameCycles = 564480;  // one 60 Hz frame
constexpr uint32_t kCdMinAccelDelay = 500;
constexpr uint32_t kCdLidOpenCycles = 67737600; // two seconds

// ---- Status byte ----
constexpr uint8_t kCdStatError = 0x01;
constexpr uint8_t kCdStatMotor = 0x02;
constexpr uint8_t kCdStatSeekError = 0x04;
constexpr uint8_t kCdStatIdError = 0x08;
constexpr uint8_t kCdStatShellOpen = 0x10;
constexpr uint8_t kCdStatRead = 0x20;
constexpr uint8_t kCdStatSeek = 0x40;
constexpr uint8_t kCdStatPlay = 0x80;

// ---- Mode byte ----
constexpr uint8_t kCdModeAutoPause = 0x02;
constexpr uint8_t kCdModeReport = 0x04;
constexpr uint8_t kCdModeXaFilter = 0x08;
constexpr uint8_t kCdModeWholeSector = 0x20;
constexpr uint8_t kCdModeXaAdpcm = 0x40;
constexpr uint8_t kCdModeDoubleSpeed = 0x80;

constexpr uint8_t kCdRequestBfrd = 0x80;

// ---- Submode bits of an XA subheader ----
constexpr uint8_t kCdSubVideo = 0x02;
constexpr uint8_t kCdSubAudio = 0x04;
constexpr uint8_t kCdSubData = 0x08;
constexpr uint8_t kCdSubForm2 = 0x20;
constexpr uint8_t kCdSubRealTime = 0x40;
constexpr uint8_t kCdSubEndOfFile = 0x80;

// Error codes, the second byte of an INT5 response.
constexpr uint8_t kCdErrSeekFailed = 0x04;
constexpr uint8_t kCdErrBadParameter = 0x10;
constexpr uint8_t kCdErrBadCommand = 0x20;
constexpr uint8_t kCdErrNotReady = 0x80;

// Diagnostic trace kinds.
enum CdTraceKind : uint8_t {
    kCdTraceXaPlayed = 65,
    kCdTraceCommand = 67,
    kCdTraceDmaWord = 68,
    kCdTraceRaised = 70,
    kCdTraceResident = 72,
    kCdTraceIrqSet = 73,
    kCdTraceMounted = 77,
    kCdTraceReset = 78,
    kCdTraceFifoBusy = 79,
    kCdTraceLidCycle = 79,
    kCdTraceLost = 80,
    kCdTraceQueued = 81,
    kCdTraceRead = 82,
    kCdTraceSector = 83,
    kCdTraceWrite = 87,
    kCdTraceCancelled = 88,
    kCdTraceFiltered = 97,
    kCdTraceCdda = 100,
    kCdTraceMasked = 102,
    kCdTraceWithheld = 115,
    kCdTraceLidClosed = 119,
};

// ---- Registers and FIFOs ----
struct CdRegisters {
    uint8_t index_reg;
    uint8_t request_reg;
    uint8_t irq_enable;
    uint8_t irq_flag; // the pending interrupt number, 0-5
    uint8_t stat_reg;
    uint8_t mode_reg;
    uint8_t param_fifo[kCdFifoBytes];
    int32_t param_count;
    uint8_t response_fifo[kCdFifoBytes];
    int32_t response_read;
    int32_t response_count;
    uint8_t pending_vol[4]; // LL, LR, RL, RR as staged through the ports
    uint8_t decode_vol[4];  // in effect
};

struct CdIrqState {
    uint64_t present_due; // 0 = at once
    int32_t latched;      // line 2 raised for the current interrupt
    int32_t generation;
    int32_t latched_generation;
    uint8_t pending_dataready; // an INT1 produced while another was unacknowledged
    uint8_t pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due; // its re-delivery, 0 = not armed
};

struct CdDataFifo {
    uint8_t data[kCdSlotBytes];
    int32_t size;
    int32_t pos;
};

struct CdRingSlot {
    uint8_t data[kCdSlotBytes];
    int32_t size;
    int32_t loaded; // equals size once copied into the data FIFO
};

struct CdQueuedCommand {
    uint8_t command;
    uint8_t params[kCdFifoBytes];
    int32_t count;
    int32_t valid;
};

struct CdLid {
    uint64_t close_deadline;
    uint8_t open;         // the disc cannot be read
    uint8_t opened_latch; // the next Getstat clears the Shell-open bit
    uint8_t irq_pending;  // the lid-open interrupt waits
};

struct CdScheduled {
    uint8_t code;
    int32_t active;
    int32_t latch;
    uint64_t due;
};

struct CdCommandState {
    uint8_t seek_min, seek_sec, seek_sect; // plain numbers
    int32_t setloc_lba;                    // -1 before the first Setloc
    uint8_t setloc_pending;
    uint8_t setloc_seek_far;
    CdScheduled pending;
    uint8_t filter_file, filter_channel;
    uint8_t muted;
    int64_t stream_generation;
    // The parameters of the command being run, taken from the FIFO.
    uint8_t params[kCdFifoBytes];
    int32_t param_count;
};

struct CdLastSector {
    int32_t lba; // -1 none
    uint8_t header_stale;
    int32_t size;
    int32_t frame;
    uint8_t mode;
    uint8_t have_raw;
    uint8_t raw_mode;
    uint8_t xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t buffer[kCdSlotBytes];
};

struct CdStream {
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    int32_t read_min, read_sec, read_sect; // plain numbers
    uint64_t next_due;
    int32_t accel_block_accum;
    int32_t xa_data_end_pending;
    int32_t read_error_pending; // INT5 owed for a sector the image could not supply
    int32_t read_error_lba;
};

// Counters of the drive, outside its emulation state; kept across
// cdrom_init.
struct CdromStats {
    uint64_t dataready_fires;
    uint64_t int1_pended;
    uint64_t int1_lost;
    uint64_t ring_starved;
    uint64_t ring_dropped;
    uint64_t accel_consumer_waits;
    uint64_t accel_consumer_wait_cycles;
    uint64_t read_failures;
};

struct CdXaState {
    int32_t active;
    uint8_t file, channel, coding; // 0xFF = none
    int32_t hist_l[2];
    int32_t hist_r[2];
};

struct CdAudioState {
    int32_t playing;
    int32_t track;
    int32_t lba;
    int32_t delay;
    int32_t data_end_pending;
    uint64_t sectors_played;
};

struct CdSpeed {
    int32_t divisor;               // in effect: 1 real time, 2/4 faster, 0 instant
    int32_t game_divisor;          // takes effect once the game has started
    int32_t instant_max_per_frame; // sectors per frame in instant mode, 1..4096
};

// The drive's emulation state. cdrom_init resets most of it but keeps the
// volumes, the speed settings other than the divisor, the post-load boost
// and, without a path, the mounted image.
struct CdromState {
    CdRegisters regs;
    CdIrqState irq;
    CdDataFifo fifo;
    CdRingSlot ring[kCdRingSlots];
    int32_t ring_read;  // the slot the guest reads from
    int32_t ring_write; // the slot the stream wrote last
    CdQueuedCommand queue;
    CdLid lid;
    CdCommandState cmd;
    CdLastSector last;
    CdStream stream;
    CdXaState xa;
    CdAudioState audio;
    CdSpeed speed;
    int32_t savestate_boost_vblanks; // vblanks left in the post-load delay cap
    IsoDisc *disc;                   // the mounted image, null for none
};

// Interrupts enabled, lid open, unity volumes, real-time speed and 32
// sectors per frame in instant mode; no disc.
constexpr CdromState cdrom_power_on_state()
{
    CdromState s{};
    s.regs.irq_enable = 0x1F;
    s.regs.stat_reg = kCdStatShellOpen;
    const uint8_t unity[4] = {0x80, 0x00, 0x00, 0x80};
    for (int i = 0; i < 4; ++i)
        s.regs.pending_vol[i] = s.regs.decode_vol[i] = unity[i];
    s.speed = CdSpeed{1, 1, 32};
    return s;
}

extern CdromState g_cdrom;
extern CdromStats g_cdrom_stats;

inline uint64_t cdrom_now()
{
    return psx_cycle_count;
}

// Two BCD digits of v % 100.
constexpr uint8_t cdrom_bcd(uint32_t v)
{
    v %= 100;
    return uint8_t((v / 10) * 16 + v % 10);
}

constexpr uint32_t cdrom_from_bcd(uint8_t b)
{
    return uint32_t(b - (b / 16) * 6);
}

constexpr int32_t cdrom_msf_to_lba(int32_t m, int32_t s, int32_t f)
{
    return m * 4500 + s * 75 + f - kCdFramesBeforeLba0;
}

// Absolute disc time of an LBA as three BCD bytes.
void cdrom_lba_to_bcd_msf(int32_t lba, uint8_t out[3]);
// A plain sector count as three BCD bytes (no 150-sector offset).
void cdrom_count_to_bcd_msf(int32_t count, uint8_t out[3]);

// Cycles from now until `when`: 0 when it is 0 or past, at most 0x7FFFFFFF.
inline uint32_t cdrom_cycles_until(uint64_t when)
{
    const uint64_t now = cdrom_now();
    return when <= now ? 0u : (when - now > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(when - now));
}

// ---- cdrom.cpp: responses, interrupts, data FIFO, lid ----
void cdrom_respond(const uint8_t *bytes, int count);
void cdrom_respond_stat(void);            // [stat_reg]
void cdrom_respond_error(uint8_t code);   // [stat_reg | 1, code]
void cdrom_set_irq(int n);                // flag set; presentation due in 5,000 cycles
void cdrom_note_masked_irq(void);
void cdrom_present_irq(void);
void cdrom_signal_irq(int n);             // set, masked note, present
void cdrom_load_data_fifo(int force);
int cdrom_data_fifo_unread(void);
void cdrom_present_lid_open_irq_if_ready(void);
void cdrom_lid_check(void);
// Stream, pended INT1, CD audio and XA stop; the lid opens for two seconds.
void cdrom_open_lid_cycle(void);

// ---- cdrom_commands.cpp ----
void cdrom_exec_command(uint8_t code);
void cdrom_process_pending(void);
void cdrom_run_queued_command(void);
void cdrom_stop_stream(void);
void cdrom_stop_audio(void);
void cdrom_reset_xa(void);
int32_t cdrom_read_position_lba(void);
// The status a seek or read command finds and acknowledges with: the motor
// turns (those commands spin it up) and an earlier seek's error is over.
uint8_t cdrom_status_found(void);

// ---- cdrom_stream.cpp ----
enum CdSectorResult { kCdSectorWithheld = 0, kCdSectorData = 1, kCdSectorFailed = -1 };
void cdrom_start_read_stream(uint8_t cmd);
CdSectorResult cdrom_read_sector_at(int32_t min, int32_t sec, int32_t sect, const uint8_t *raw);
// The header the drive reads where a seek leaves the head: the last-sector
// facts GetlocL reports, without delivering the sector. False (nothing
// changed) when the disc has no sector there.
bool cdrom_note_header_at(int32_t lba);
// No sector has passed the head since the drive's reset or a disc change.
void cdrom_forget_last_sector(void);
// Reads the sector at the read position and advances it; 1 when an
// interrupt was raised. `result` (when not null) receives how the sector
// was classified.
int cdrom_deliver_read_sector(const uint8_t *raw, CdSectorResult *result = nullptr);
void cdrom_advance_read_position(void);
void cdrom_halt_stream_on_failure(int32_t lba);
void cdrom_deliver_read_error(void);
void cdrom_clear_sector_ring(void);

// ---- cdrom_timing.cpp ----
uint32_t cdrom_sector_delay_cycles(void);
uint32_t cdrom_read_start_delay(void);
uint32_t cdrom_accelerated_delay(uint32_t cycles); // D(x) of the command table
uint32_t cdrom_seek_delay(int far);

// ---- cdrom_audio.cpp: XA and CD audio delivery ----
void cdrom_xa_reset_decoder(void);
// A sector's 18 sound groups of 4-bit ADPCM as stereo frames through the
// stream's histories; returns the count (2,016 stereo, 4,032 mono).
int cdrom_xa_decode(const uint8_t *raw, bool stereo, CdXaState &xa, int16_t (*out)[2]);
// Decodes, resamples, scales and pushes a played XA sector; returns the
// 44.1 kHz frames it gave.
int cdrom_xa_play_sector(const uint8_t *raw, int32_t lba);
void cdrom_cdda_step(uint32_t elapsed);
void cdrom_deliver_cdda_data_end(void);

// ---- cdrom_routes.cpp: warm routes ----
int cdrom_warm_route_active(void);
int32_t cdrom_warm_route_rate(void); // 32 when the active index names no route
void cdrom_warm_route_on_setloc(int32_t lba);
void cdrom_warm_route_reset(void);   // tracking only
void cdrom_warm_routes_clear(void);  // routes, tracking and counters
void cdrom_warm_route_note_sector(void);
void cdrom_warm_route_note_wait(uint32_t elapsed);

// ---- cdrom_diag.cpp ----
void cdrom_trace(uint8_t kind, uint32_t value, uint32_t detail, uint8_t flag = 0);
void cdrom_command_history(uint8_t kind, uint8_t code, const uint8_t *params, int count);
// The trace, the command history and the sector history start again.
void cdrom_diag_reset(void);

// What the sector history records of a sector beside its bytes.
struct CdSectorFacts {
    uint8_t raw_mode, file, channel, submode, coding;
    uint8_t delivered, played;
};
void cdrom_record_sector_history(int32_t lba, int32_t size, uint8_t mode, uint8_t have_raw, const uint8_t *data,
                                 const CdSectorFacts &facts);
// A data sector was delivered: the read-burst ring grows.
void cdrom_note_burst(void);
// The start line of a stream under PSX_RB_CD_BISECT.
void cdrom_bisect_read_start(uint32_t delay);
// PSX_CD_DMA_TRACE is on.
bool cdrom_dma_trace_on(void);

// ---- cdrom_timing_records.cpp: per-sector timing ----
// Opens the record of the sector due now; its sequence.
int64_t cd_timing_begin_sector(int32_t lba);
void cd_timing_flag(int64_t seq, uint8_t flags);
// INT1 set for that record: armed now, and it is the one the next
// presentation stamps.
void cd_timing_arm_irq(int64_t seq);
// INT1 reached the interrupt controller: the armed record is stamped once.
void cd_timing_note_exposed(void);
// The record of the pended INT1, -1 none.
int64_t cd_timing_pending_seq(void);
void cd_timing_set_pending_seq(int64_t seq);

enum CdProbe { kCdProbeReadStart, kCdProbePause, kCdProbeSeek, kCdProbeMotor, kCdProbeStop, kCdProbeCount };
// A read start or a scheduled second response: its count and delay.
void cd_timing_probe(CdProbe probe, uint64_t cycles);
void cd_timing_note_stream_start(void);
