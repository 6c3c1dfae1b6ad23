// The SPU's two rings of stereo 16-bit frames: the CD input ring that the
// CD-ROM drive fills with XA and CD audio at 44.1 kHz and the mixer drains
// one frame per output frame, and the output ring that the mixer fills and
// the host audio path drains. Both favour the newest audio: a full ring
// discards its oldest frames and counts them. Main thread only.
#include "spu_internal.h"

#include "core/time/cycles.h"

#include <algorithm>

namespace {

constexpr uint32_t kCdRingFrames = 352800; // 8 seconds at 44.1 kHz
constexpr uint32_t kOutRingFrames = 16384;

struct SpuRings {
    int16_t cd_ring[kCdRingFrames][2];
    uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

    int16_t s_out[kOutRingFrames][2];
    uint32_t s_out_head, s_out_count;
    uint64_t s_out_drops; // kept across spu_init
};

// Installed by the host and the mod runtime; spu_init keeps them.
struct SpuOutputHooks {
    SpuOutputGate gate;
    SpuPcmOverlay overlay;
};

SpuRings s_rings;
SpuOutputHooks s_hooks;

void cd_reset()
{
    s_rings.cd_read_pos = s_rings.cd_write_pos = s_rings.cd_frame_count = 0;
    s_rings.cd_push_frames = s_rings.cd_overflow_frames = s_rings.cd_underflow_frames = 0;
}

// Copies n frames into a ring of `capacity` frames from slot `at`, wrapping.
void copy_in(int16_t (*ring)[2], uint32_t capacity, uint32_t at, const int16_t *frames, uint32_t n)
{
    const uint32_t first = std::min(n, capacity - at);
    std::memcpy(ring[at], frames, size_t(first) * 4);
    std::memcpy(ring[0], frames + 2 * first, size_t(n - first) * 4);
}

// Copies n frames out of a ring from slot `at`, wrapping.
void copy_out(const int16_t (*ring)[2], uint32_t capacity, uint32_t at, uint8_t *out, uint32_t n)
{
    const uint32_t first = std::min(n, capacity - at);
    std::memcpy(out, ring[at], size_t(first) * 4);
    std::memcpy(out + size_t(first) * 4, ring[0], size_t(n - first) * 4);
}

void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

void spu_cd_audio_pop(int16_t (*frames)[2], uint32_t n, bool wanted)
{
    const uint32_t taken = std::min(n, s_rings.cd_frame_count);
    copy_out(s_rings.cd_ring, kCdRingFrames, s_rings.cd_read_pos, reinterpret_cast<uint8_t *>(frames), taken);
    s_rings.cd_read_pos = (s_rings.cd_read_pos + taken) % kCdRingFrames;
    s_rings.cd_frame_count -= taken;
    std::memset(frames[taken], 0, size_t(n - taken) * 4);
    if (wanted && s_rings.cd_push_frames)
        s_rings.cd_underflow_frames += n - taken;
}

bool spu_output_queue_allowed(void)
{
    return !(s_hooks.gate && s_hooks.gate());
}

bool spu_pcm_overlay_apply(int16_t (*frames)[2], uint32_t n)
{
    if (!s_hooks.overlay)
        return false;
    s_hooks.overlay(frames[0], static_cast<int32_t>(n));
    return true;
}

void spu_output_push(const int16_t (*frames)[2], uint32_t n)
{
    if (n > kOutRingFrames) { // only the newest fit
        s_rings.s_out_drops += n - kOutRingFrames;
        frames += n - kOutRingFrames;
        n = kOutRingFrames;
    }
    const uint32_t excess = s_rings.s_out_count + n > kOutRingFrames ? s_rings.s_out_count + n - kOutRingFrames : 0;
    spu_output_drop(excess);
    s_rings.s_out_drops += excess;
    const uint32_t at = (s_rings.s_out_head + s_rings.s_out_count) % kOutRingFrames;
    copy_in(s_rings.s_out, kOutRingFrames, at, frames[0], n);
    s_rings.s_out_count += n;
}

void spu_rings_reset(void)
{
    cd_reset();
    s_rings.s_out_head = s_rings.s_out_count = 0;
}

extern "C" {

void spu_cd_audio_push(const int16_t *frames, int32_t count)
{
    spu_catch_up(); // the pushed audio starts at the current guest time
    if (!frames || count <= 0)
        return;
    audio_trace_pcm(AUDIO_TAP_CD_IN, frames, count);
    uint32_t n = static_cast<uint32_t>(count);
    if (n > kCdRingFrames) { // only the last ring-full enters
        s_rings.cd_overflow_frames += n - kCdRingFrames;
        frames += 2 * size_t(n - kCdRingFrames);
        n = kCdRingFrames;
    }
    if (s_rings.cd_frame_count + n > kCdRingFrames) {
        const uint32_t excess = s_rings.cd_frame_count + n - kCdRingFrames;
        s_rings.cd_read_pos = (s_rings.cd_read_pos + excess) % kCdRingFrames;
        s_rings.cd_frame_count -= excess;
        s_rings.cd_overflow_frames += excess;
    }
    copy_in(s_rings.cd_ring, kCdRingFrames, s_rings.cd_write_pos, frames, n);
    s_rings.cd_write_pos = (s_rings.cd_write_pos + n) % kCdRingFrames;
    s_rings.cd_frame_count += n;
    s_rings.cd_push_frames += static_cast<uint32_t>(count);
    audio_trace_event(AUDIO_EV_CD_PUSH, static_cast<uint32_t>(psx_get_cycle_count()), s_rings.cd_frame_count);
}

void spu_cd_audio_reset(void)
{
    cd_reset();
}

uint64_t spu_cd_audio_pushed_frames(void)
{
    return s_rings.cd_push_frames;
}

uint32_t spu_cd_audio_buffered_frames(void)
{
    return s_rings.cd_frame_count;
}

uint64_t spu_cd_audio_overflow_frames(void)
{
    return s_rings.cd_overflow_frames;
}

uint64_t spu_cd_audio_underflow_frames(void)
{
    return s_rings.cd_underflow_frames;
}

uint32_t spu_cd_snapshot_bytes(void)
{
    return 4 + 4 * s_rings.cd_frame_count;
}

void spu_cd_snapshot_write(uint8_t *destination)
{
    if (!destination)
        return;
    put_u32(destination, s_rings.cd_frame_count);
    copy_out(s_rings.cd_ring, kCdRingFrames, s_rings.cd_read_pos, destination + 4, s_rings.cd_frame_count);
}

int spu_cd_snapshot_validate(const uint8_t *source, uint32_t length)
{
    if (!source || length < 4)
        return 0;
    const uint32_t n = get_u32(source);
    return n <= kCdRingFrames && length == 4 + 4 * n ? 1 : 0;
}

int spu_cd_snapshot_read(const uint8_t *source, uint32_t length)
{
    if (!spu_cd_snapshot_validate(source, length))
        return 0;
    const uint32_t n = get_u32(source);
    std::memcpy(s_rings.cd_ring, source + 4, size_t(n) * 4);
    s_rings.cd_read_pos = 0;
    s_rings.cd_write_pos = n % kCdRingFrames;
    s_rings.cd_frame_count = n;
    return 1;
}

void spu_set_output_gate(SpuOutputGate gate)
{
    s_hooks.gate = gate;
}

void spu_set_pcm_overlay(SpuPcmOverlay overlay)
{
    s_hooks.overlay = overlay;
}

uint32_t spu_output_available(void)
{
    return s_rings.s_out_count;
}

uint32_t spu_output_pop(int16_t *destination, uint32_t n)
{
    if (!destination)
        return 0;
    const uint32_t count = std::min(n, s_rings.s_out_count);
    copy_out(s_rings.s_out, kOutRingFrames, s_rings.s_out_head, reinterpret_cast<uint8_t *>(destination), count);
    spu_output_drop(count);
    return count;
}

void spu_output_drop(uint32_t n)
{
    const uint32_t count = std::min(n, s_rings.s_out_count);
    s_rings.s_out_head = (s_rings.s_out_head + count) % kOutRingFrames;
    s_rings.s_out_count -= count;
}

void spu_output_flush(void)
{
    s_rings.s_out_head = s_rings.s_out_count = 0;
}

uint64_t spu_output_overflow_drops(void)
{
    return s_rings.s_out_drops;
}
}
