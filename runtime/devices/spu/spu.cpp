// SPU. Not built yet: registers read 0 and writes are dropped. The CD
// audio input only counts the frames it is given: nothing mixes them yet.
#include "spu.h"

namespace {

constexpr uint32_t kCdRingFrames = 352800; // 8 seconds at 44.1 kHz

uint64_t s_cd_push_frames = 0;
uint64_t s_cd_overflow_frames = 0;
uint32_t s_cd_frame_count = 0;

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
    const uint64_t total = uint64_t(s_cd_frame_count) + uint32_t(count);
    if (total > kCdRingFrames) {
        s_cd_overflow_frames += total - kCdRingFrames;
        s_cd_frame_count = kCdRingFrames;
    } else {
        s_cd_frame_count = uint32_t(total);
    }
    s_cd_push_frames += uint32_t(count);
}

void spu_cd_audio_reset(void)
{
    s_cd_push_frames = 0;
    s_cd_overflow_frames = 0;
    s_cd_frame_count = 0;
}

uint64_t spu_cd_audio_pushed_frames(void)
{
    return s_cd_push_frames;
}

uint32_t spu_cd_audio_buffered_frames(void)
{
    return s_cd_frame_count;
}
}
