// Sound from the drive: real-time XA audio sectors that the read stream
// classified as played, and CD audio tracks started by Play, both handed to
// the sound processor's CD input. The stream identity of XA playback is
// tracked here; turning XA sectors into 44.1 kHz samples is not built yet,
// so played XA sectors reach the sound processor as nothing. CD audio
// sectors are read once per sector time and pushed as they are stored.
#include "cdrom_internal.h"

#include "devices/spu/spu.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFramesPerSector = 588;   // stereo 16-bit frames in 2,352 bytes
constexpr int kMaxSectorsPerStep = 16;  // a longer backlog is dropped

void play_cdda_sector()
{
    uint8_t raw[kCdRawBytes];
    if (!g_cdrom.disc || !iso_read_cdda_sector(g_cdrom.disc, g_cdrom.audio.lba, raw, sizeof raw) || g_cdrom.cmd.muted)
        std::memset(raw, 0, sizeof raw);
    int16_t frames[kFramesPerSector * 2];
    std::memcpy(frames, raw, sizeof frames);
    spu_cd_audio_push(frames, kFramesPerSector);
    ++g_cdrom.audio.sectors_played;
    ++g_cdrom.audio.lba;
}

} // namespace

void cdrom_xa_reset_decoder(void)
{
    g_cdrom.xa = CdXaState{};
    g_cdrom.xa.file = g_cdrom.xa.channel = g_cdrom.xa.coding = 0xFF;
}

void cdrom_xa_play_sector(const uint8_t *raw, int32_t)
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
}

void cdrom_cdda_step(uint32_t elapsed)
{
    if (!g_cdrom.audio.playing)
        return;
    g_cdrom.audio.delay = int32_t(std::max<int64_t>(int64_t(g_cdrom.audio.delay) - elapsed, INT32_MIN));
    for (int n = 0; g_cdrom.audio.delay <= 0 && n < kMaxSectorsPerStep; ++n) {
        play_cdda_sector();
        g_cdrom.audio.delay += int32_t(kCdSectorSingle);
    }
    if (g_cdrom.audio.delay <= 0)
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
