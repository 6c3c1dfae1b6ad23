// Sound from the drive, both ending in the sound processor's CD input as
// 16-bit stereo frames at 44.1 kHz. XA audio: real-time audio sectors that
// the read stream classified as played are decoded from CD-ROM XA ADPCM
// (4-bit sound groups), resampled to 44.1 kHz, scaled by the CD volume
// matrix and pushed. CD audio: Play starts Red Book tracks, one 2,352-byte
// sector (588 frames) every 451,584 cycles, with mute, the volume matrix,
// optional position reports and the end-of-track rule.
#include "cdrom_internal.h"

#include "devices/spu/spu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFramesPerSector = 588;  // stereo 16-bit frames in 2,352 bytes
constexpr int kMaxSectorsPerStep = 16; // a longer backlog is dropped
constexpr int kOutRate = 44100;

// ---- XA-ADPCM ----
constexpr int kXaGroups = 18;
constexpr int kXaGroupBytes = 128;
constexpr int kXaUnits = 8;
constexpr int kXaUnitSamples = 28;
constexpr int kXaMaxDecoded = kXaGroups * kXaUnits * kXaUnitSamples; // 4,032 (mono)
constexpr int kXaMaxOut = 9408;
constexpr int kXaZeroRun = 63; // longer runs of silent frames are reported
constexpr uint32_t kXaResampledRun = 1u << 28;

constexpr int32_t kXaFilters[4][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}};

using Frame = int16_t[2];

// Decoded and resampled frames of the sector being played.
struct XaBuffers {
    Frame decoded[kXaMaxDecoded];
    Frame out[kXaMaxOut];
};

XaBuffers s_xa;

int16_t clamp16(int32_t v)
{
    return int16_t(std::clamp(v, -32768, 32767));
}

// The 28 samples of sound unit u of a group through the channel's history
// (latest first); `step` spaces them in `out`.
void decode_unit(const uint8_t *group, int u, int32_t hist[2], int16_t *out, int step)
{
    const uint8_t param = group[4 + u];
    const int shift = std::max(0, 12 - (param & 0x0F));
    const int32_t k0 = kXaFilters[(param >> 4) & 3][0], k1 = kXaFilters[(param >> 4) & 3][1];
    for (int k = 0; k < kXaUnitSamples; ++k) {
        const uint8_t byte = group[16 + 4 * k + u / 2];
        const int32_t nibble = int32_t(int8_t(uint8_t((u & 1 ? byte >> 4 : byte) << 4))) >> 4;
        const int32_t s = clamp16(int32_t(uint32_t(nibble) << shift) + ((hist[0] * k0 + hist[1] * k1 + 32) >> 6));
        hist[1] = hist[0];
        hist[0] = s;
        out[k * step] = int16_t(s);
    }
}

} // namespace

int cdrom_xa_decode(const uint8_t *raw, bool stereo, CdXaState &xa, int16_t (*out)[2])
{
    int n = 0;
    for (int g = 0; g < kXaGroups; ++g) {
        const uint8_t *group = raw + kCdRawUserOffset + g * kXaGroupBytes;
        if (stereo) {
            for (int j = 0; j < kXaUnits / 2; ++j, n += kXaUnitSamples) {
                decode_unit(group, 2 * j, xa.hist_l, &out[n][0], 2);
                decode_unit(group, 2 * j + 1, xa.hist_r, &out[n][1], 2);
            }
            continue;
        }
        for (int u = 0; u < kXaUnits; ++u, n += kXaUnitSamples) {
            decode_unit(group, u, xa.hist_l, &out[n][0], 2);
            for (int k = 0; k < kXaUnitSamples; ++k)
                out[n + k][1] = out[n + k][0];
        }
    }
    if (!stereo) {
        xa.hist_r[0] = xa.hist_l[0];
        xa.hist_r[1] = xa.hist_l[1];
    }
    return n;
}

namespace {

// Linear interpolation to 44.1 kHz from phase 0; returns the frame count.
int resample(int n, int rate)
{
    int i = 0, count = 0;
    int32_t phase = 0;
    while (i < n && count < kXaMaxOut) {
        const Frame &a = s_xa.decoded[i];
        const Frame &b = s_xa.decoded[i + 1 < n ? i + 1 : i];
        for (int c = 0; c < 2; ++c)
            s_xa.out[count][c] = int16_t(a[c] + int64_t(b[c] - a[c]) * phase / kOutRate);
        ++count;
        phase += rate;
        while (phase >= kOutRate) {
            phase -= kOutRate;
            ++i;
        }
    }
    return count;
}

// The CD volume matrix in effect; the identity leaves the frames as they are.
void apply_volume(Frame *frames, int n)
{
    const uint8_t *v = g_cdrom.regs.decode_vol; // LL, LR, RL, RR
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80)
        return;
    for (int i = 0; i < n; ++i) {
        const int32_t l = frames[i][0], r = frames[i][1];
        frames[i][0] = clamp16((v[0] * l >> 7) + (v[2] * r >> 7));
        frames[i][1] = clamp16((v[1] * l >> 7) + (v[3] * r >> 7));
    }
}

void report_zero_run(int32_t lba, int start, int run, uint32_t flag)
{
    if (run <= kXaZeroRun)
        return;
    const uint32_t value = uint32_t(std::min(run, 16383)) | ((uint32_t(start) << 14) & 0x0FFFC000u) | flag;
    audio_trace_event(AUDIO_EV_XA_ZERO, uint32_t(lba), value);
}

// Runs of more than 63 all-zero frames go to the audio trace.
void report_zero_runs(const Frame *frames, int n, int32_t lba, uint32_t flag)
{
    int start = 0, run = 0;
    for (int i = 0; i < n; ++i) {
        if (frames[i][0] == 0 && frames[i][1] == 0) {
            if (run++ == 0)
                start = i;
            continue;
        }
        report_zero_run(lba, start, run, flag);
        run = 0;
    }
    report_zero_run(lba, start, run, flag);
}

// ---- CD audio ----
int32_t track_start()
{
    return g_cdrom.disc ? int32_t(iso_cdda_track_start_lba(g_cdrom.disc, uint32_t(g_cdrom.audio.track))) : 0;
}

int16_t sector_peak(const int16_t *samples)
{
    int32_t peak = 0;
    for (int i = 0; i < 2 * kFramesPerSector; ++i)
        peak = std::max(peak, std::abs(int32_t(samples[i])));
    return int16_t(std::min(peak, 0x7FFF));
}

// A position report at every tenth sector of each second: absolute time at
// sectors 00, 20, 40, 60, time within the track (seconds | 0x80) at 10, 30,
// 50, 70, then the sector's peak.
void report_position(const int16_t *samples)
{
    const int32_t lba = g_cdrom.audio.lba;
    const int32_t l = std::max(lba + kCdFramesBeforeLba0, 0);
    const int32_t sector = l % 75;
    if (!(g_cdrom.regs.mode_reg & kCdModeReport) || sector % 10 != 0 || g_cdrom.regs.irq_flag != 0)
        return;
    const int32_t start = track_start();
    uint8_t r[8] = {g_cdrom.regs.stat_reg, cdrom_bcd(uint32_t(g_cdrom.audio.track)), uint8_t(lba >= start ? 1 : 0)};
    if ((sector / 10) % 2 == 0) {
        r[3] = cdrom_bcd(uint32_t(l / 4500));
        r[4] = cdrom_bcd(uint32_t(l / 75 % 60));
        r[5] = cdrom_bcd(uint32_t(sector));
    } else {
        cdrom_count_to_bcd_msf(std::abs(lba - start), r + 3);
        r[4] |= 0x80;
    }
    const uint16_t peak = uint16_t(sector_peak(samples));
    r[6] = uint8_t(peak);
    r[7] = uint8_t(peak >> 8);
    cdrom_respond(r, 8);
    cdrom_signal_irq(1);
}

// Whether the playing track goes on at the current sector.
bool track_goes_on()
{
    IsoDisc *disc = g_cdrom.disc;
    if (!disc)
        return true;
    const uint32_t count = iso_cdda_track_count(disc);
    const int32_t track = g_cdrom.audio.track;
    if (track > 0 && uint32_t(track) < count) {
        const uint32_t next = iso_cdda_track_pregap_lba(disc, uint32_t(track) + 1);
        if (next)
            return g_cdrom.audio.lba < int32_t(next);
    }
    const uint32_t end = iso_cdda_sector_count(disc);
    return end == 0 || g_cdrom.audio.lba < int32_t(end);
}

// At a track's end playback runs on into the next audio track, unless
// AutoPause is set or no audio track follows: then it stops with INT4.
void end_of_track()
{
    if (track_goes_on())
        return;
    IsoDisc *disc = g_cdrom.disc;
    const uint32_t next = uint32_t(g_cdrom.audio.track) + 1;
    if (!(g_cdrom.regs.mode_reg & kCdModeAutoPause) && next <= iso_cdda_track_count(disc) &&
        iso_cdda_track_is_audio(disc, next)) {
        g_cdrom.audio.track = int32_t(next);
        return;
    }
    g_cdrom.audio.playing = 0;
    g_cdrom.audio.track = 0;
    g_cdrom.audio.delay = 0;
    g_cdrom.regs.stat_reg &= 0x7F;
    g_cdrom.audio.data_end_pending = 1;
    cdrom_deliver_cdda_data_end();
}

void play_cdda_sector()
{
    uint8_t raw[kCdRawBytes];
    if (!g_cdrom.disc || !iso_read_cdda_sector(g_cdrom.disc, g_cdrom.audio.lba, raw, sizeof raw))
        std::memset(raw, 0, sizeof raw); // played as silence
    Frame frames[kFramesPerSector];
    std::memcpy(frames, raw, sizeof frames);
    report_position(frames[0]);
    if (g_cdrom.cmd.muted)
        std::memset(frames, 0, sizeof frames);
    apply_volume(frames, kFramesPerSector);
    spu_cd_audio_push(frames[0], kFramesPerSector);
    ++g_cdrom.audio.sectors_played;
    cdrom_trace(kCdTraceCdda, uint32_t(g_cdrom.audio.lba), uint32_t(g_cdrom.audio.track));
    g_cdrom.audio.delay += int32_t(kCdSectorSingle);
    ++g_cdrom.audio.lba;
    end_of_track();
}

} // namespace

void cdrom_xa_reset_decoder(void)
{
    g_cdrom.xa = CdXaState{};
    g_cdrom.xa.file = g_cdrom.xa.channel = g_cdrom.xa.coding = 0xFF;
}

int cdrom_xa_play_sector(const uint8_t *raw, int32_t lba)
{
    const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
    CdXaState &xa = g_cdrom.xa;
    const bool same = xa.active && file == xa.file && channel == xa.channel && coding == xa.coding;
    if (!same) {
        xa.hist_l[0] = xa.hist_l[1] = 0;
        xa.hist_r[0] = xa.hist_r[1] = 0;
        xa.file = file;
        xa.channel = channel;
        xa.coding = coding;
    }
    xa.active = 1;

    const bool stereo = coding & 1;
    const int rate = (coding >> 2) & 1 ? 18900 : 37800;
    const int decoded = cdrom_xa_decode(raw, stereo, xa, s_xa.decoded);
    report_zero_runs(s_xa.decoded, decoded, lba, 0);
    const int frames = resample(decoded, rate);
    apply_volume(s_xa.out, frames);
    report_zero_runs(s_xa.out, frames, lba, kXaResampledRun);
    spu_cd_audio_push(s_xa.out[0], frames);
    cdrom_trace(kCdTraceXaPlayed, 0,
                uint32_t(channel) << 16 | uint32_t(file) << 24 | uint32_t(coding) << 8 | uint32_t(frames / 32));
    return frames;
}

void cdrom_cdda_step(uint32_t elapsed)
{
    if (!g_cdrom.audio.playing)
        return;
    g_cdrom.audio.delay = int32_t(std::max<int64_t>(int64_t(g_cdrom.audio.delay) - elapsed, INT32_MIN));
    for (int n = 0; g_cdrom.audio.playing && g_cdrom.audio.delay <= 0 && n < kMaxSectorsPerStep; ++n)
        play_cdda_sector();
    if (g_cdrom.audio.playing && g_cdrom.audio.delay <= 0)
        g_cdrom.audio.delay = int32_t(kCdSectorSingle);
}

void cdrom_deliver_cdda_data_end(void)
{
    if (!g_cdrom.audio.data_end_pending || g_cdrom.regs.irq_flag != 0)
        return;
    g_cdrom.audio.data_end_pending = 0;
    cdrom_respond_stat();
    cdrom_signal_irq(4);
}
