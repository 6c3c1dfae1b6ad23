// SPU: sound RAM by DMA, the audio trace entry point and the CD audio input.
// The CD input only counts the frames it is given; the mixer takes one per
// output frame and hears silence.
#include "spu_internal.h"

namespace {

constexpr uint32_t kCdRingFrames = 352800; // 8 seconds at 44.1 kHz

struct SpuCdInput {
    uint32_t cd_frame_count; // CD input frames held for the mixer
};

// Counters since the last reset of the CD input.
struct SpuStats {
    uint64_t cd_push_frames;      // frames pushed
    uint64_t cd_overflow_frames;  // frames that found no room
    uint64_t cd_underflow_frames; // output frames that wanted CD audio and found none
};

SpuCdInput s_spu;
SpuStats s_spu_stats;

// The little-endian word of sound RAM at a (0 when it would cross the end).
uint32_t ram_word(uint32_t a)
{
    if (a + 3 > kSpuRamMask)
        return 0;
    const uint8_t *p = &g_spu.spu_ram[a];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

void spu_cd_audio_pop(int16_t frame[2], bool wanted)
{
    frame[0] = frame[1] = 0;
    if (s_spu.cd_frame_count)
        --s_spu.cd_frame_count;
    else if (wanted && s_spu_stats.cd_push_frames)
        ++s_spu_stats.cd_underflow_frames;
}

extern "C" {
// The transfer mode bits of SPUCNT are not consulted: DMA works in any mode.
// A word that would run past the end of sound RAM is dropped (reads give 0)
// while the address still advances and wraps.
uint32_t spu_dma_write(uint32_t word)
{
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    if (a + 3 <= kSpuRamMask)
        for (uint32_t i = 0; i < 4; ++i)
            g_spu.spu_ram[a + i] = static_cast<uint8_t>(word >> (8 * i));
    g_spu.transfer_addr = (a + 4) & kSpuRamMask;
    return g_spu.transfer_addr;
}

uint32_t spu_dma_read(void)
{
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    const uint32_t word = ram_word(a);
    g_spu.transfer_addr = (a + 4) & kSpuRamMask;
    return word;
}

void audio_trace_event(int, uint32_t, uint32_t) {}

void spu_cd_audio_push(const int16_t *frames, int32_t count)
{
    spu_catch_up(); // the pushed audio starts at the current guest time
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
    s_spu = SpuCdInput{};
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
