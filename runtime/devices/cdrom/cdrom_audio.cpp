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

CdXaState g_cd_xa;
CdAudioState g_cd_audio;

namespace {

constexpr int kFramesPerSector = 588;   // stereo 16-bit frames in 2,352 bytes
constexpr int kMaxSectorsPerStep = 16;  // a longer backlog is dropped

int16_t s_cdda_frames[kFramesPerSector * 2];

void play_cdda_sector()
{
    uint8_t raw[kCdRawBytes];
    if (!g_cd_disc || !iso_read_cdda_sector(g_cd_disc, g_cd_audio.lba, raw, sizeof raw) || g_cd_cmd.muted)
        std::memset(raw, 0, sizeof raw);
    std::memcpy(s_cdda_frames, raw, sizeof s_cdda_frames);
    spu_cd_audio_push(s_cdda_frames, kFramesPerSector);
    ++g_cd_audio.sectors_played;
    ++g_cd_audio.lba;
}

} // namespace

void cdrom_xa_reset_decoder(void)
{
    g_cd_xa = CdXaState{};
    g_cd_xa.file = g_cd_xa.channel = g_cd_xa.coding = 0xFF;
}

void cdrom_xa_play_sector(const uint8_t *raw, int32_t)
{
    const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
    const bool same = g_cd_xa.active && file == g_cd_xa.file && channel == g_cd_xa.channel && coding == g_cd_xa.coding;
    if (!same) {
        g_cd_xa.hist_l[0] = g_cd_xa.hist_l[1] = 0;
        g_cd_xa.hist_r[0] = g_cd_xa.hist_r[1] = 0;
        g_cd_xa.file = file;
        g_cd_xa.channel = channel;
        g_cd_xa.coding = coding;
    }
    g_cd_xa.active = 1;
}

void cdrom_cdda_step(uint32_t elapsed)
{
    if (!g_cd_audio.playing)
        return;
    g_cd_audio.delay = int32_t(std::max<int64_t>(int64_t(g_cd_audio.delay) - elapsed, INT32_MIN));
    for (int n = 0; g_cd_audio.delay <= 0 && n < kMaxSectorsPerStep; ++n) {
        play_cdda_sector();
        g_cd_audio.delay += int32_t(kCdSectorSingle);
    }
    if (g_cd_audio.delay <= 0)
        g_cd_audio.delay = int32_t(kCdSectorSingle);
}

void cdrom_deliver_cdda_data_end(void)
{
    if (!g_cd_audio.data_end_pending || g_cd.irq_flag != 0)
        return;
    g_cd_audio.data_end_pending = 0;
    cdrom_respond_stat();
    cdrom_signal_irq(4);
}
