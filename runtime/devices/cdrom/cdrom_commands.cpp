// CD-ROM command executor: one command byte with the parameters collected
// in the parameter FIFO gives a first response at once (INT3, or INT5 on
// error); some commands schedule a second response (INT2 or INT5) that
// cdrom_process_pending delivers once it is due and the guest has
// acknowledged everything before it.
#include "cdrom_internal.h"

#include "core/base/event_kinds.h"
#include "core/exec/host_hooks.h"
#include "devices/spu/spu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMotorDelay = 30000;
constexpr uint32_t kInitDelay = 131072;
constexpr uint32_t kGetIdDelay = 33868;
constexpr uint32_t kReadTocDelay = 30000000;
constexpr uint32_t kPauseIdleDelay = 5000;
constexpr uint64_t kPauseBase = 1124584;
constexpr uint64_t kPausePerMinute = 42596;
constexpr uint8_t kTestVersion = 0x20;
constexpr uint8_t kTrackLeadOut = 0xAA; // the track number of the lead-out, not BCD
// The head finds the time code up to 74:30:00 on a disc shorter than that
// (the lead-out reads on from the end of the disc), and through 90 seconds,
// the shortest lead-out, past the end of a longer one.
constexpr int32_t kReachOfShortDiscs = cdrom_msf_to_lba(74, 30, 0);
constexpr int32_t kLeadOutSectors = 6750;

bool has_params(int n)
{
    return g_cdrom.cmd.param_count >= n;
}

void ack()
{
    cdrom_respond_stat();
    cdrom_set_irq(3);
}

// The acknowledge of a command that starts a seek carries the status the
// command found; the Seek bit shows from then on (in Getstat) until the
// head arrives.
void ack_with(uint8_t found)
{
    cdrom_respond(&found, 1);
    cdrom_set_irq(3);
}

void fail(uint8_t code)
{
    cdrom_respond_error(code);
    cdrom_set_irq(5);
}

// The one-byte error of unknown commands and of commands that need a disc.
void reject()
{
    const uint8_t s = g_cdrom.regs.stat_reg | kCdStatError;
    cdrom_respond(&s, 1);
    cdrom_set_irq(5);
}

void schedule(uint8_t code, uint64_t delay)
{
    g_cdrom.cmd.pending.code = code;
    g_cdrom.cmd.pending.active = 1;
    g_cdrom.cmd.pending.latch = 1;
    g_cdrom.cmd.pending.due = cdrom_now() + delay;
}

int32_t seek_target_lba()
{
    return cdrom_msf_to_lba(g_cdrom.cmd.seek_min, g_cdrom.cmd.seek_sec, g_cdrom.cmd.seek_sect);
}

int32_t read_position_sectors()
{
    return g_cdrom.stream.read_min * 4500 + g_cdrom.stream.read_sec * 75 + g_cdrom.stream.read_sect;
}

int32_t disc_end_lba()
{
    return int32_t(iso_cdda_sector_count(g_cdrom.disc));
}

// The first position past the head's reach: a seek there fails, and the
// drive has no position of its own to report.
int32_t reach_end_lba()
{
    return std::max(kReachOfShortDiscs, disc_end_lba() + kLeadOutSectors);
}

// The highest of the first `count` tracks whose pregap begins at or before
// lba; track 1 before any.
uint32_t track_holding(int32_t lba, uint32_t count)
{
    uint32_t track = 1;
    for (uint32_t t = 1; t <= count; ++t)
        if (int32_t(iso_cdda_track_pregap_lba(g_cdrom.disc, t)) <= lba)
            track = t;
    return track;
}

void read_position_from_seek_target()
{
    g_cdrom.stream.read_min = g_cdrom.cmd.seek_min;
    g_cdrom.stream.read_sec = g_cdrom.cmd.seek_sec;
    g_cdrom.stream.read_sect = g_cdrom.cmd.seek_sect;
}

// ---- Commands ----
void cmd_getstat()
{
    const uint8_t s = g_cdrom.regs.stat_reg | (cdrom_has_disc() ? kCdStatMotor : kCdStatShellOpen);
    g_cdrom.regs.stat_reg = s;
    cdrom_respond(&s, 1);
    cdrom_set_irq(3);
    if (!g_cdrom.lid.open && g_cdrom.lid.opened_latch) {
        g_cdrom.lid.opened_latch = 0;
        g_cdrom.regs.stat_reg = s & uint8_t(~kCdStatShellOpen);
    }
}

bool setloc_bcd_ok(const uint8_t *p)
{
    for (int i = 0; i < 3; ++i)
        if ((p[i] & 0x0F) > 9)
            return false;
    return p[0] <= 0x99 && p[1] <= 0x59 && p[2] <= 0x74;
}

void cmd_setloc()
{
    if (!has_params(3)) {
        ack();
        return;
    }
    if (!setloc_bcd_ok(g_cdrom.cmd.params)) {
        fail(kCdErrBadParameter);
        return;
    }
    const int32_t reference = g_cdrom.last.lba >= 0 ? g_cdrom.last.lba : seek_target_lba();
    g_cdrom.cmd.seek_min = uint8_t(cdrom_from_bcd(g_cdrom.cmd.params[0]));
    g_cdrom.cmd.seek_sec = uint8_t(cdrom_from_bcd(g_cdrom.cmd.params[1]));
    g_cdrom.cmd.seek_sect = uint8_t(cdrom_from_bcd(g_cdrom.cmd.params[2]));
    ++g_cdrom.cmd.stream_generation;
    g_cdrom.cmd.setloc_lba = seek_target_lba();
    g_cdrom.cmd.setloc_pending = 1;
    g_cdrom.cmd.setloc_seek_far = std::abs(g_cdrom.cmd.setloc_lba - reference) > 16;
    cdrom_warm_route_on_setloc(g_cdrom.cmd.setloc_lba);
    ack();
}

bool disc_has_audio_track(uint32_t count)
{
    for (uint32_t t = 1; t <= count; ++t)
        if (iso_cdda_track_is_audio(g_cdrom.disc, t))
            return true;
    return false;
}

// The track Play without a track number starts in: the highest whose
// pregap begins at or before `start`; 0 when there is none.
uint32_t track_for_start(int32_t start, uint32_t count)
{
    if (!disc_has_audio_track(count) || start < int32_t(iso_cdda_track_pregap_lba(g_cdrom.disc, 1)))
        return 0;
    return track_holding(start, count);
}

void start_audio(uint32_t track, int32_t start)
{
    cdrom_stop_stream();
    spu_cd_audio_reset();
    g_cdrom.audio.playing = 1;
    g_cdrom.audio.track = int32_t(track);
    g_cdrom.audio.lba = start;
    g_cdrom.audio.delay = int32_t(kCdSectorSingle);
    g_cdrom.audio.data_end_pending = 0;
}

void cmd_play()
{
    if (!cdrom_has_disc()) {
        reject();
        return;
    }
    const uint32_t count = iso_cdda_track_count(g_cdrom.disc);
    const bool given = has_params(1) && g_cdrom.cmd.params[0] != 0;
    uint32_t track = given ? cdrom_from_bcd(g_cdrom.cmd.params[0]) : 0;
    int32_t start = 0;
    if (given) {
        start = track <= count ? int32_t(iso_cdda_track_start_lba(g_cdrom.disc, track)) : 0;
    } else {
        start = g_cdrom.cmd.setloc_lba >= 0 ? g_cdrom.cmd.setloc_lba : (seek_target_lba() > 0 ? seek_target_lba() : 0);
        track = track_for_start(start, count);
    }
    if (track && track <= count && iso_cdda_track_is_audio(g_cdrom.disc, track)) {
        start_audio(track, start);
    } else if (given) {
        fail(kCdErrBadParameter);
        return;
    } else {
        cdrom_stop_stream();
        cdrom_stop_audio();
    }
    g_cdrom.regs.stat_reg = uint8_t((g_cdrom.regs.stat_reg & 0x1D) | kCdStatPlay | kCdStatMotor);
    ack();
}

void cmd_read(uint8_t code)
{
    if (!cdrom_has_disc()) {
        reject();
        return;
    }
    const bool at_target = read_position_sectors() == g_cdrom.cmd.setloc_lba + kCdFramesBeforeLba0;
    if (g_cdrom.stream.reading && (!g_cdrom.cmd.setloc_pending || at_target)) {
        g_cdrom.cmd.setloc_pending = 0;
        ack();
        return;
    }
    const uint8_t found = cdrom_status_found();
    cdrom_start_read_stream(code);
    ack_with(found);
}

void cmd_motor_on()
{
    if (g_cdrom.regs.stat_reg & kCdStatMotor) {
        fail(kCdErrBadCommand);
        return;
    }
    ack();
    schedule(0x07, cdrom_accelerated_delay(kMotorDelay));
    cd_timing_probe(kCdProbeMotor, g_cdrom.cmd.pending.due - cdrom_now());
}

void cmd_stop()
{
    cdrom_stop_stream();
    cdrom_stop_audio();
    g_cdrom.regs.stat_reg &= 0x7F;
    cdrom_reset_xa();
    g_cdrom.regs.stat_reg &= 0x1F;
    ack();
    schedule(0x08, cdrom_accelerated_delay(kMotorDelay));
    cd_timing_probe(kCdProbeStop, g_cdrom.cmd.pending.due - cdrom_now());
}

// Pause's second response comes later the further out the head is.
uint64_t pause_delay()
{
    int32_t lba = 0;
    if (g_cdrom.stream.reading)
        lba = cdrom_read_position_lba();
    else if (g_cdrom.regs.stat_reg & (kCdStatRead | kCdStatPlay))
        lba = g_cdrom.last.lba;
    else
        return kPauseIdleDelay;
    uint64_t p = kPauseBase + uint64_t(lba > 0 ? lba : 0) * kPausePerMinute / 4500;
    if (!(g_cdrom.regs.mode_reg & kCdModeDoubleSpeed))
        p *= 2;
    return p;
}

// The acknowledge carries the status Pause found (reading, say); the drive
// is no longer seeking, reading or playing from then on.
void cmd_pause()
{
    const uint64_t delay = pause_delay();
    const uint8_t old = g_cdrom.regs.stat_reg;
    cdrom_stop_stream();
    cdrom_stop_audio();
    cdrom_reset_xa();
    g_cdrom.regs.stat_reg = old & 0x1F;
    ack_with(old);
    schedule(0x09, delay);
    cd_timing_probe(kCdProbePause, delay);
}

void cmd_init()
{
    cdrom_stop_stream();
    cdrom_stop_audio();
    cdrom_reset_xa();
    g_cdrom.regs.stat_reg = cdrom_has_disc() ? kCdStatMotor : kCdStatShellOpen;
    // The reset empties the decoder: GetlocL has no header to report until
    // a sector is read or a seek lands on one. The head stays where it is.
    g_cdrom.last.header_stale = 1;
    ack();
    schedule(0x0A, kInitDelay);
}

void cmd_setfilter()
{
    if (has_params(2)) {
        g_cdrom.cmd.filter_file = g_cdrom.cmd.params[0];
        g_cdrom.cmd.filter_channel = g_cdrom.cmd.params[1];
        cdrom_xa_reset_decoder();
    }
    ack();
}

void cmd_setmode()
{
    if (has_params(1)) {
        g_cdrom.regs.mode_reg = g_cdrom.cmd.params[0];
        if (!(g_cdrom.regs.mode_reg & kCdModeXaAdpcm))
            cdrom_reset_xa();
    }
    ack();
}

void cmd_getparam()
{
    const CdCommandState &c = g_cdrom.cmd;
    const uint8_t r[5] = {g_cdrom.regs.stat_reg, g_cdrom.regs.mode_reg, 0x00, c.filter_file, c.filter_channel};
    cdrom_respond(r, 5);
    cdrom_set_irq(3);
}

// The header of the last sector the head passed (read, or reached by a
// seek): none since the drive's reset, or while a read or seek to a new
// target is under way, is an error.
void cmd_getlocl()
{
    if (g_cdrom.last.header_stale) {
        fail(kCdErrNotReady);
        return;
    }
    const int32_t lba = g_cdrom.last.lba;
    uint8_t r[8];
    cdrom_lba_to_bcd_msf(lba, r);
    r[3] = g_cdrom.last.have_raw ? g_cdrom.last.raw_mode : 2;
    r[4] = g_cdrom.last.xa_file;
    r[5] = g_cdrom.last.xa_channel;
    r[6] = g_cdrom.last.xa_submode;
    r[7] = g_cdrom.last.xa_coding;
    cdrom_respond(r, 8);
    cdrom_set_irq(3);
}

// The subchannel position: the track (the lead-out from the end of the disc
// on), index 1, the time from the track's start and the disc time. Past the
// head's reach (a seek there failed) there is none.
void cmd_getlocp()
{
    int32_t lba = g_cdrom.audio.lba;
    uint32_t track = uint32_t(g_cdrom.audio.track);
    if (!g_cdrom.audio.playing) {
        lba = cdrom_read_position_lba();
        if (lba >= reach_end_lba()) {
            fail(kCdErrNotReady);
            return;
        }
        track = lba >= disc_end_lba() ? kTrackLeadOut : track_holding(lba, iso_cdda_track_count(g_cdrom.disc));
    }
    const bool lead_out = track == kTrackLeadOut;
    const int32_t base = lead_out ? disc_end_lba() : int32_t(iso_cdda_track_start_lba(g_cdrom.disc, track));
    uint8_t r[8] = {lead_out ? kTrackLeadOut : cdrom_bcd(track), 0x01};
    cdrom_count_to_bcd_msf(lba - base, r + 2);
    cdrom_lba_to_bcd_msf(lba, r + 5);
    cdrom_respond(r, 8);
    cdrom_set_irq(3);
}

void cmd_gettn()
{
    const uint32_t count = g_cdrom.disc ? iso_cdda_track_count(g_cdrom.disc) : 1;
    const uint8_t r[3] = {g_cdrom.regs.stat_reg, 0x01, cdrom_bcd(count > 1 ? count : 1)};
    cdrom_respond(r, 3);
    cdrom_set_irq(3);
}

void cmd_gettd()
{
    if (!cdrom_has_disc()) {
        fail(kCdErrNotReady);
        return;
    }
    int32_t lba = int32_t(iso_cdda_sector_count(g_cdrom.disc));
    if (has_params(1) && g_cdrom.cmd.params[0] != 0 && g_cdrom.cmd.params[0] != kTrackLeadOut) {
        const uint32_t track = cdrom_from_bcd(g_cdrom.cmd.params[0]);
        if (track > iso_cdda_track_count(g_cdrom.disc)) {
            fail(kCdErrBadParameter); // no such track on the disc
            return;
        }
        lba = int32_t(iso_cdda_track_start_lba(g_cdrom.disc, track));
    }
    uint8_t msf[3];
    cdrom_lba_to_bcd_msf(lba, msf);
    const uint8_t r[3] = {g_cdrom.regs.stat_reg, msf[0], msf[1]};
    cdrom_respond(r, 3);
    cdrom_set_irq(3);
}

void cmd_seek(uint8_t code)
{
    if (!cdrom_has_disc()) {
        const uint8_t s = g_cdrom.regs.stat_reg | kCdStatError | kCdStatSeekError;
        cdrom_respond(&s, 1);
        cdrom_set_irq(5);
        return;
    }
    ++g_cdrom.cmd.stream_generation;
    cdrom_stop_stream();
    cdrom_reset_xa();
    cdrom_stop_audio();
    read_position_from_seek_target();
    g_cdrom.last.header_stale = 1;
    const uint8_t found = cdrom_status_found();
    g_cdrom.regs.stat_reg = uint8_t((found & ~(kCdStatRead | kCdStatPlay)) | kCdStatSeek);
    ack_with(found);
    schedule(code, cdrom_seek_delay(g_cdrom.cmd.setloc_seek_far));
    cd_timing_probe(kCdProbeSeek, g_cdrom.cmd.pending.due - cdrom_now());
}

void cmd_test()
{
    if (has_params(1) && g_cdrom.cmd.params[0] == kTestVersion) {
        const uint8_t r[4] = {0x94, 0x09, 0x19, 0xC0};
        cdrom_respond(r, 4);
        cdrom_set_irq(3);
        return;
    }
    ack();
}

void run_command(uint8_t code)
{
    switch (code) {
    case 0x01: cmd_getstat(); break;
    case 0x02: cmd_setloc(); break;
    case 0x03: cmd_play(); break;
    case 0x06: cmd_read(code); break;
    case 0x07: cmd_motor_on(); break;
    case 0x08: cmd_stop(); break;
    case 0x09: cmd_pause(); break;
    case 0x0A: cmd_init(); break;
    case 0x0B: g_cdrom.cmd.muted = 1; ack(); break;
    case 0x0C: g_cdrom.cmd.muted = 0; ack(); break;
    case 0x0D: cmd_setfilter(); break;
    case 0x0E: cmd_setmode(); break;
    case 0x0F: cmd_getparam(); break;
    case 0x10: cmd_getlocl(); break;
    case 0x11: cmd_getlocp(); break;
    case 0x13: cmd_gettn(); break;
    case 0x14: cmd_gettd(); break;
    case 0x15:
    case 0x16: cmd_seek(code); break;
    case 0x19: cmd_test(); break;
    case 0x1A: ack(); schedule(0x1A, kGetIdDelay); break;
    case 0x1B: cmd_read(code); break;
    case 0x1E: ack(); schedule(0x1E, kReadTocDelay); break;
    default: reject(); break;
    }
}

// ---- Second responses ----
// The four bytes after [stat, 0x00, 0x20, 0x00] in GetID: the region the
// disc's licence sector names.
void getid_region(uint8_t out[4])
{
    std::memcpy(out, "SCEA", 4);
    uint8_t user[kCdUserBytes];
    if (!iso_read_sector(g_cdrom.disc, 4, user, sizeof user))
        return;
    const char *text = reinterpret_cast<const char *>(user);
    const size_t n = sizeof user;
    auto has = [&](const char *word) {
        const size_t k = std::strlen(word);
        for (size_t i = 0; i + k <= n; ++i)
            if (std::memcmp(text + i, word, k) == 0)
                return true;
        return false;
    };
    if (has("Euro"))
        std::memcpy(out, "SCEE", 4);
    else if (has("Inc."))
        std::memcpy(out, "SCEI", 4);
}

void finish_getid()
{
    if (!cdrom_has_disc()) {
        const uint8_t r[2] = {uint8_t(g_cdrom.regs.stat_reg | kCdStatIdError), kCdErrNotReady};
        cdrom_respond(r, 2);
        cdrom_signal_irq(5);
        return;
    }
    uint8_t r[8] = {g_cdrom.regs.stat_reg, 0x00, 0x20, 0x00};
    getid_region(r + 4);
    cdrom_respond(r, 8);
    cdrom_signal_irq(2);
}

// A seek ends with the head parked at the target, whose header GetlocL
// then reports (none in the lead-out): the motor runs, nothing is read. A
// target past the head's reach is never found: the drive answers INT5 with
// the seek-error status and error code.
void finish_seek()
{
    g_cdrom.cmd.setloc_seek_far = 0;
    g_cdrom.cmd.setloc_pending = 0;
    const int32_t target = cdrom_read_position_lba();
    if (target >= reach_end_lba()) {
        g_cdrom.regs.stat_reg = kCdStatSeekError;
        const uint8_t r[2] = {kCdStatSeekError, kCdErrSeekFailed};
        cdrom_respond(r, 2);
        cdrom_signal_irq(5);
        return;
    }
    g_cdrom.regs.stat_reg = uint8_t(g_cdrom.regs.stat_reg & 0x9F);
    cdrom_note_header_at(target);
    cdrom_respond_stat();
    cdrom_signal_irq(2);
}

// Applies a second response's status change; true when it answers [stat]
// with INT2.
bool finish_status(uint8_t code)
{
    switch (code) {
    case 0x07: g_cdrom.regs.stat_reg |= kCdStatMotor; return true;
    case 0x08: g_cdrom.regs.stat_reg &= 0x1D; return true;
    case 0x09: g_cdrom.regs.stat_reg &= 0xDF; return true;
    case 0x0A:
    case 0x1E: return true;
    default: return false;
    }
}

} // namespace

uint8_t cdrom_status_found(void)
{
    return uint8_t((g_cdrom.regs.stat_reg & ~(kCdStatError | kCdStatSeekError)) | kCdStatMotor);
}

int32_t cdrom_read_position_lba(void)
{
    return cdrom_msf_to_lba(g_cdrom.stream.read_min, g_cdrom.stream.read_sec, g_cdrom.stream.read_sect);
}

void cdrom_stop_stream(void)
{
    g_cdrom.stream.reading = 0;
    g_cdrom.stream.read_cmd = 0;
    g_cdrom.stream.read_delay = 0;
    g_cdrom.stream.next_due = 0;
    g_cdrom.stream.read_error_pending = 0;
    g_cdrom.irq.pending_dataready = 0;
    g_cdrom.irq.pending_dataready_stat = 0;
    g_cdrom.irq.pending_present_due = 0;
}

void cdrom_stop_audio(void)
{
    g_cdrom.audio.playing = 0;
    g_cdrom.audio.track = 0;
    g_cdrom.audio.delay = 0;
    g_cdrom.audio.data_end_pending = 0;
}

void cdrom_reset_xa(void)
{
    cdrom_xa_reset_decoder();
    spu_cd_audio_reset();
}

void cdrom_exec_command(uint8_t code)
{
    cdrom_trace(kCdTraceCommand, 0, code);
    g_psx_host.trace_event(PSX_EVENT_ENQ, PSX_EVENT_SOURCE_CDROM_COMMAND, code);
    if (g_cdrom.cmd.pending.active) {
        cdrom_trace(kCdTraceCancelled, 0, g_cdrom.cmd.pending.code);
        g_cdrom.cmd.pending.active = 0;
    }
    g_cdrom.cmd.param_count = g_cdrom.regs.param_count < kCdFifoBytes ? g_cdrom.regs.param_count : kCdFifoBytes;
    std::memcpy(g_cdrom.cmd.params, g_cdrom.regs.param_fifo, sizeof g_cdrom.cmd.params);
    g_cdrom.regs.response_read = g_cdrom.regs.response_count = 0;
    run_command(code);
    g_cdrom.regs.param_count = 0;
    cdrom_note_masked_irq();
    cdrom_present_irq();
    cdrom_command_history(kCdTraceCommand, code, g_cdrom.cmd.params, g_cdrom.cmd.param_count);
    cd_bisect_cmd_log("ISSUE", code, g_cdrom.cmd.params, g_cdrom.cmd.param_count);
}

void cdrom_process_pending(void)
{
    CdScheduled &p = g_cdrom.cmd.pending;
    if (!p.active || cdrom_now() < p.due || g_cdrom.regs.irq_flag)
        return;
    p.active = 0;
    p.due = 0;
    g_cdrom.regs.response_read = g_cdrom.regs.response_count = 0;
    if (p.code == 0x1A) {
        finish_getid();
    } else if (p.code == 0x15 || p.code == 0x16) {
        finish_seek();
    } else if (p.code == 0x06 || p.code == 0x1B) {
        if (g_cdrom.stream.reading)
            cdrom_deliver_read_sector(nullptr);
    } else if (finish_status(p.code)) {
        cdrom_respond_stat();
        cdrom_signal_irq(2);
    }
    cd_bisect_cmd_log("DONE", p.code, nullptr, 0);
}

void cdrom_run_queued_command(void)
{
    if (!g_cdrom.queue.valid || g_cdrom.regs.irq_flag != 0)
        return;
    const int n = g_cdrom.queue.count < kCdFifoBytes ? g_cdrom.queue.count : kCdFifoBytes;
    std::memcpy(g_cdrom.regs.param_fifo, g_cdrom.queue.params, size_t(n));
    g_cdrom.regs.param_count = n;
    g_cdrom.queue.valid = 0;
    cdrom_exec_command(g_cdrom.queue.command);
}
