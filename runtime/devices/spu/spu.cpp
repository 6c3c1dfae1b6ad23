// SPU. Not built yet: registers read 0 and writes are dropped. The CD
// audio input only counts the frames it is given: nothing mixes them yet.
#include "spu.h"

namespace {

constexpr uint32_t kCdRingFrames = 352800; // 8 seconds at 44.1 kHz

struct SpuState {
    uint32_t cd_frame_count; // CD input frames held for the mixer
};

// Counters since the last reset of the CD input.
struct SpuStats {
    uint64_t cd_push_frames;     // frames pushed
    uint64_t cd_overflow_frames; // frames that found no room
};

SpuState s_spu;
SpuStats s_spu_stats;

} // namespace

extern "C" {
uint32_t spu_read(uint32_t)
{
    return 0;
}

void spu_write(uint32_t, uint32_t) {}

uint16_t spu_ctrl_read(void)
{
    return 0;
}

// No sound RAM yet: DMA words are dropped and read as 0.
uint32_t spu_dma_write(uint32_t)
{
    return 0;
}

uint32_t spu_dma_read(void)
{
    return 0;
}

void audio_trace_event(int, uint32_t, uint32_t) {}

void spu_cd_audio_push(const int16_t *frames, int32_t count)
{
    if (!frames || count <= 0)
        return;
    const uint64_t total = uint64_t(s_spu.cd_frame_count) + uint32_t(count);
    if (total > kCdRingFrames) {
        s_spu_stats.cd_overflow_frames += total - kCdRingFrames;
        s_spu.cd_frame_count = kCdRingFrames;
    } else {
        s_spu.cd_frame_count = uint32_t(total);
    }
    s_spu_stats.cd_push_frames += uint32_t(count);
}

void spu_cd_audio_reset(void)
{
    s_spu = SpuState{};
    s_spu_stats = SpuStats{};
}

uint64_t spu_cd_audio_pushed_frames(void)
{
    return s_spu_stats.cd_push_frames;
}

uint32_t spu_cd_audio_buffered_frames(void)
{
    return s_spu.cd_frame_count;
}
}
