// SPU mixer: the SPU's time base. Output frames are due one per 768 guest
// cycles; every catch-up mixes the whole frames that became due, in chunks,
// advancing voices, envelopes, CD input, capture, noise and reverb.
#include "pcm_levels.h"
#include "spu_envelope_internal.h"
#include "spu_shadow.h"

#include "core/time/cycles.h"

#include <algorithm>
#include <bit>
#include <cstring>

SpuMixer g_spu_mixer;

namespace {

// What the mixer reads once per chunk (no guest code runs inside a chunk).
struct Chunk {
    uint16_t cnt;
    uint64_t reverb; // the voices feeding the reverb input
    uint64_t noise;  // the voices playing the noise generator
    int32_t cd_vol[2];
    uint32_t voice_count;
    uint64_t busy;  // the voices that need stepping: no other voice can start within a chunk
    uint64_t swept; // the voices with a volume in sweep mode
    uint64_t resting; // active voices whose envelope rests at 0 as the chunk starts
    uint16_t rest_inc[kSpuVoices]; // a resting voice's envelope counter increment
    bool reverb_unheard;             // its reverb steps leave only the position's move
    bool main_swept;                 // a main volume side in sweep mode
    int32_t main[2];                 // else the main volume's levels
};

// One frame's sums over the voices and the CD input.
struct FrameSums {
    int32_t dry[2];
    int32_t reverb[2];
    int32_t capture[2]; // enveloped samples of voices 1 and 3
};

uint32_t reg_pair(uint32_t lo)
{
    return (g_spu.spu_regs[lo] | static_cast<uint32_t>(g_spu.spu_regs[lo + 1]) << 16) & 0xFFFFFFu;
}

// A voice needs stepping when it is active, or when it is a hardware voice
// with a pitch or with its block used up.
bool voice_busy(uint32_t k)
{
    const SpuVoice &v = g_spu.voices[k];
    if (v.active)
        return true;
    return k < kSpuHwVoices && ((spu_voice_regs(k)[SPU_V_PITCH] & 0x3FFFu) || v.sample_idx >= kSpuBlockSamples);
}

bool noise_mode(uint32_t noise_mask, uint32_t k)
{
    return k < kSpuHwVoices ? (noise_mask >> k) & 1u : g_spu.private_modes[k - kSpuHwVoices] & 1u;
}

bool reverb_mode(uint32_t reverb_mask, uint32_t k)
{
    return k < kSpuHwVoices ? (reverb_mask >> k) & 1u : (g_spu.private_modes[k - kSpuHwVoices] >> 1) & 1u;
}

// An active voice in a decreasing sustain at level 0 stays at 0 (a step
// below 0 stops there) and is silent; only its envelope counter moves, by
// the same increment every frame while its registers hold. A block that
// ends the note moves it to the release, out of this rest.
bool voice_resting(uint32_t k, uint16_t &inc)
{
    const SpuVoice &v = g_spu.voices[k];
    const uint16_t hi = spu_voice_regs(k)[SPU_V_ADSR_HI];
    if (!v.active || v.env != 0 || v.env_phase != SPU_ENV_SUSTAIN || !(hi & 0x4000u))
        return false;
    inc = static_cast<uint16_t>(spu_rate_inc((hi >> 6) & 0x7Fu, true, (hi & 0x8000u) != 0, 0, kSpuFrozenRate));
    return true;
}

bool voice_swept(uint32_t k)
{
    const uint16_t *regs = spu_voice_regs(k);
    return ((regs[SPU_V_VOL_L] | regs[SPU_V_VOL_R]) & 0x8000u) != 0;
}

// The chunk's settings, and which voices are busy: when none is, the voices
// and their volume sweeps rest for the whole chunk. Registers do not change
// within a chunk, so a voice at rest stays at rest through it.
Chunk chunk_setup(void)
{
    Chunk c{};
    c.cnt = g_spu.spu_regs[SPU_CNT];
    const uint32_t reverb_mask = reg_pair(SPU_REV_ON_LO), noise_mask = reg_pair(SPU_NOISE_LO);
    c.cd_vol[0] = static_cast<int16_t>(g_spu.spu_regs[SPU_CD_VOL_L]);
    c.cd_vol[1] = static_cast<int16_t>(g_spu.spu_regs[SPU_CD_VOL_R]);
    c.voice_count = g_spu.private_enabled ? kSpuVoices : kSpuHwVoices;
    c.reverb_unheard = reverb_step_unheard((c.cnt & SPU_CNT_REVERB_WRITE) != 0);
    c.main_swept = ((g_spu.spu_regs[SPU_MAIN_VOL_L] | g_spu.spu_regs[SPU_MAIN_VOL_R]) & 0x8000u) != 0;
    for (uint32_t s = 0; s < 2; ++s)
        c.main[s] = spu_volume_level(g_spu.spu_regs[SPU_MAIN_VOL_L + s], g_spu.sweep_main_env.side[s]);
    for (uint32_t k = 0; k < c.voice_count; ++k) {
        c.busy |= uint64_t{voice_busy(k)} << k;
        c.swept |= uint64_t{voice_swept(k)} << k;
        c.reverb |= uint64_t{reverb_mode(reverb_mask, k)} << k;
        c.noise |= uint64_t{noise_mode(noise_mask, k)} << k;
        c.resting |= uint64_t{voice_resting(k, c.rest_inc[k])} << k;
    }
    return c;
}

void step_voice_sweeps(uint64_t swept)
{
    for (; swept; swept &= swept - 1) {
        const uint32_t k = static_cast<uint32_t>(std::countr_zero(swept));
        const uint16_t *regs = spu_voice_regs(k);
        for (uint32_t s = 0; s < 2; ++s)
            if (regs[SPU_V_VOL_L + s] & 0x8000u)
                spu_sweep_side_step(regs[SPU_V_VOL_L + s], g_spu.sweep_voice_env[k].side[s]);
    }
}

void advance_pitch(SpuVoice &v, uint32_t pitch)
{
    v.phase += pitch;
    const uint32_t steps = std::min(v.phase >> 12, kSpuBlockSamples - v.sample_idx);
    v.phase -= steps << 12;
    v.sample_idx += steps;
}

// One frame of voice k; returns its enveloped sample (0 when it produced
// nothing).
// The shadow's view of an active voice this frame: the four block samples
// around the position, the fraction and the envelope before its step.
void tap_voice(const SpuVoice &v, SpuShadowVoiceTap &t)
{
    const int32_t n = static_cast<int32_t>(v.sample_idx), last = kSpuBlockSamples - 1;
    for (int32_t j = 0; j < 4; ++j)
        t.s[j] = v.samples[std::clamp(n - 1 + j, 0, last)];
    t.frac = static_cast<float>(v.phase) / 4096.0f;
    t.env = v.env;
    t.active = 1;
}

int32_t voice_frame(const Chunk &c, uint32_t k, FrameSums &sums, SpuShadowTapFrame *tap)
{
    SpuVoice &v = g_spu.voices[k];
    const uint16_t *regs = spu_voice_regs(k);
    const uint32_t pitch = regs[SPU_V_PITCH] & 0x3FFFu;
    // Idle voices rest; an inactive hardware voice with a pitch keeps walking
    // its source silently (end flags, loop addresses, interrupts).
    if (!v.active && (k >= kSpuHwVoices || (pitch == 0 && v.sample_idx < kSpuBlockSamples)))
        return 0;
    if (v.sample_idx >= kSpuBlockSamples)
        spu_voice_decode_block(k, v);

    if (!v.active) {
        advance_pitch(v, pitch);
        return 0;
    }
    const bool noise = (c.noise >> k) & 1u;
    const int32_t sample = noise ? static_cast<int16_t>(g_spu.noise_lfsr) : spu_voice_interpolate(v);
    // Within 16 bits without a clamp: the weights sum to at most 32,642 and
    // the envelope stays below 0x8000.
    const int32_t out = sample * v.env >> 15;
    if (tap && !noise) // noise is no part of the shadow mix
        tap_voice(v, tap->voice[k]);
    spu_adsr_step(v, regs);
    if (v.env_phase == SPU_ENV_RELEASE && v.env == 0)
        v.active = 0;
    advance_pitch(v, pitch);

    if (out) {
        const bool reverb = (c.reverb >> k) & 1u;
        for (uint32_t s = 0; s < 2; ++s) {
            const int32_t level = spu_volume_level(regs[SPU_V_VOL_L + s], g_spu.sweep_voice_env[k].side[s]);
            const int32_t part = out * level >> 15;
            sums.dry[s] += part;
            if (reverb)
                sums.reverb[s] += part;
        }
    }
    return out;
}

void tap_levels(uint32_t k, SpuShadowVoiceTap &t)
{
    const uint16_t *regs = spu_voice_regs(k);
    for (uint32_t s = 0; s < 2; ++s)
        t.level[s] = static_cast<int16_t>(spu_volume_level(regs[SPU_V_VOL_L + s], g_spu.sweep_voice_env[k].side[s]) / 2);
}

// A resting voice's frame past its decode: what the ADSR step does at
// level 0, and the pitch's step.
[[gnu::always_inline]] inline void rest_step(const Chunk &c, uint32_t k, SpuVoice &v, uint32_t pitch)
{
    v.env_counter += c.rest_inc[k];
    if (v.env_counter & 0x8000)
        v.env_counter = 0;
    advance_pitch(v, pitch);
}

// One frame of a resting voice, with no sum to add (nor a capture, which
// stays 0). False, and nothing past a block decode done, when the voice is
// no longer at rest; the full frame then follows.
[[gnu::always_inline]] inline bool rest_frame(const Chunk &c, uint32_t k)
{
    SpuVoice &v = g_spu.voices[k];
    if (v.sample_idx >= kSpuBlockSamples)
        spu_voice_decode_block(k, v);
    if (!v.active || v.env_phase != SPU_ENV_SUSTAIN)
        return false;
    rest_step(c, k, v, spu_voice_regs(k)[SPU_V_PITCH] & 0x3FFFu);
    return true;
}

void voice_out(const Chunk &c, uint32_t k, FrameSums &sums, SpuShadowTapFrame *tap)
{
    const int32_t out = voice_frame(c, k, sums, tap);
    if (k == 1 || k == 3)
        sums.capture[k >> 1] = out;
}

// The busy voices in order, resting ones at rest; the shadow's tap takes
// every voice's full frame and levels.
void voices_frame(const Chunk &c, FrameSums &sums, SpuShadowTapFrame *tap)
{
    if (c.swept)
        step_voice_sweeps(c.swept);
    if (tap) {
        for (uint32_t k = 0; k < c.voice_count; ++k) {
            tap_levels(k, tap->voice[k]);
            voice_out(c, k, sums, tap);
        }
        return;
    }
    for (uint64_t busy = c.busy; busy; busy &= busy - 1) {
        const uint32_t k = static_cast<uint32_t>(std::countr_zero(busy));
        if (!((c.resting >> k) & 1u) || !rest_frame(c, k))
            voice_out(c, k, sums, nullptr);
    }
}

// CD input: the frame's CD frame, taken whether or not CD audio is enabled.
[[gnu::always_inline]] inline void cd_frame(const Chunk &c, FrameSums &sums, const int16_t cd[2])
{
    if (!(c.cnt & SPU_CNT_CD_ENABLE))
        return;
    for (uint32_t s = 0; s < 2; ++s) {
        const int32_t part = cd[s] * c.cd_vol[s] >> 15;
        sums.dry[s] += part;
        if (c.cnt & SPU_CNT_CD_REVERB)
            sums.reverb[s] += part;
    }
}

// The four 1 KiB capture buffers at the start of sound RAM: raw CD left and
// right, voices 1 and 3.
enum : uint32_t { kCaptureCdLeft = 0, kCaptureCdRight = 0x400, kCaptureVoice1 = 0x800, kCaptureVoice3 = 0xC00 };

// A frame's capture. The interrupt checks, which read no sound RAM, go
// before the writes, in the buffers' order, and only while an access can
// raise the interrupt.
[[gnu::always_inline]] inline void capture_frame(const int16_t cd[2], const FrameSums &sums)
{
    const uint32_t pos = g_spu.capture_pos;
    if (spu_irq_armed())
        for (uint32_t b = 0; b < 4; ++b)
            spu_irq_check(b * 0x400u + pos, 2);
    spu_ram_set_half(kCaptureCdLeft + pos, cd[0]);
    spu_ram_set_half(kCaptureCdRight + pos, cd[1]);
    spu_ram_set_half(kCaptureVoice1 + pos, sums.capture[0]);
    spu_ram_set_half(kCaptureVoice3 + pos, sums.capture[1]);
    g_spu.capture_pos = (pos + 2) & 0x3FFu;
}

[[gnu::always_inline]] inline void noise_step(uint16_t cnt)
{
    g_spu.noise_timer -= 4 + ((cnt >> 8) & 3);
    if (g_spu.noise_timer >= 0)
        return;
    const uint32_t x = g_spu.noise_lfsr;
    const uint32_t feedback = ((x >> 15) ^ (x >> 12) ^ (x >> 11) ^ (x >> 10)) & 1u;
    g_spu.noise_lfsr = static_cast<uint16_t>(((x << 1) | feedback) ^ 1u);
    const int32_t period = 0x20000 >> ((cnt >> 10) & 0xF);
    g_spu.noise_timer += period;
    if (g_spu.noise_timer < 0)
        g_spu.noise_timer += period;
}

// The reverb at half rate: one frame holds its input, the next runs a step on
// the average of the two and outputs the average of the old and new results.
[[gnu::always_inline]] inline void reverb_frame(const Chunk &c, const int32_t in[2], int32_t out[2])
{
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = in[0];
        g_spu.rev_in_hold_r = in[1];
        g_spu.rev_phase = 1;
        out[0] = g_spu.rev_out_l;
        out[1] = g_spu.rev_out_r;
        return;
    }
    const int32_t previous[2] = {g_spu.rev_out_l, g_spu.rev_out_r};
    if (c.reverb_unheard)
        reverb_step_skip();
    else
        reverb_step(spu_clamp16((in[0] + g_spu.rev_in_hold_l) >> 1), spu_clamp16((in[1] + g_spu.rev_in_hold_r) >> 1),
                    (c.cnt & SPU_CNT_REVERB_WRITE) != 0);
    g_spu.rev_phase = 0;
    out[0] = (previous[0] + g_spu.rev_out_l) >> 1;
    out[1] = (previous[1] + g_spu.rev_out_r) >> 1;
}

// The main volume's levels this frame, then its sweep's step.
[[gnu::always_inline]] inline void main_levels(const Chunk &c, int32_t main[2])
{
    if (!c.main_swept) {
        main[0] = c.main[0];
        main[1] = c.main[1];
        return;
    }
    for (uint32_t s = 0; s < 2; ++s)
        main[s] = spu_volume_level(g_spu.spu_regs[SPU_MAIN_VOL_L + s], g_spu.sweep_main_env.side[s]);
    sweep_env_step();
}

// One output frame of an enabled SPU, with its CD frame `cd`; its voice
// sum (before CD audio, reverb and main volume) goes to `voice_sum`, and the
// shadow's view of it to `tap` when the shadow records (kTap).
template <bool kTap>
void render_frame(const Chunk &c, const int16_t cd[2], int16_t out[2], int16_t voice_sum[2], SpuShadowTapFrame *tap)
{
    int32_t main[2];
    main_levels(c, main);
    if constexpr (kTap) {
        tap->main[0] = static_cast<int16_t>(main[0] / 2);
        tap->main[1] = static_cast<int16_t>(main[1] / 2);
        tap->enable = 1;
    }

    FrameSums sums{};
    if (c.busy)
        voices_frame(c, sums, kTap ? tap : nullptr);
    voice_sum[0] = static_cast<int16_t>(spu_clamp16(sums.dry[0]));
    voice_sum[1] = static_cast<int16_t>(spu_clamp16(sums.dry[1]));
    cd_frame(c, sums, cd);
    capture_frame(cd, sums);
    noise_step(c.cnt);
    int32_t reverb[2];
    reverb_frame(c, sums.reverb, reverb);

    for (uint32_t s = 0; s < 2; ++s) {
        const int32_t sum = spu_clamp16(reverb[s] + sums.dry[s]);
        out[s] = static_cast<int16_t>(std::min(main[s] * sum >> 15, 32767));
    }
}

// ---- Quiet chunks ----
// A chunk is quiet when nothing a voice plays can be heard in it: every busy
// voice rests at level 0 or walks its source keyed off (neither can start
// sounding within the chunk; a resting voice that a block releases turns
// off at level 0), and its reverb is unheard, so that no access can raise
// the interrupt either. Every frame's voice sums are 0. The voices
// are stepped frame by frame first; the capture writes of the frames before
// one in which a block is decoded are made ahead of that decode, so that a
// voice reading the capture buffers reads what the full frame rule leaves
// there. The rest of each frame (main volume, CD input, noise, reverb,
// output), which no voice reads, follows in a second pass.
bool chunk_quiet(const Chunk &c)
{
    if (!c.reverb_unheard)
        return false;
    for (uint64_t sounding = c.busy & ~c.resting; sounding; sounding &= sounding - 1)
        if (g_spu.voices[std::countr_zero(sounding)].active)
            return false;
    return true;
}

constexpr FrameSums kSilentSums{};  // a frame in which no voice is heard

// The captures of a quiet chunk's frames from `done` up to `end`: the CD
// input, and 0 for voices 1 and 3; no access can raise the interrupt. Each
// run up to a buffer's end is written buffer by buffer.
void quiet_capture(const int16_t (*cd)[2], uint32_t &done, uint32_t end)
{
    uint32_t pos = g_spu.capture_pos;
    while (done < end) {
        const uint32_t run = std::min(end - done, (0x400u - pos) / 2);
        for (uint32_t i = 0; i < run; ++i) {
            spu_ram_set_half(kCaptureCdLeft + pos + 2 * i, cd[done + i][0]);
            spu_ram_set_half(kCaptureCdRight + pos + 2 * i, cd[done + i][1]);
        }
        std::memset(&g_spu.spu_ram[kCaptureVoice1 + pos], 0, 2 * run);
        std::memset(&g_spu.spu_ram[kCaptureVoice3 + pos], 0, 2 * run);
        done += run;
        pos = (pos + 2 * run) & 0x3FFu;
    }
    g_spu.capture_pos = pos;
}

// A quiet chunk's only busy voice, in runs between block decodes: once a
// resting voice's frame is at rest, so are its frames up to the next decode.
void quiet_single_voice(const Chunk &c, uint32_t k, uint32_t n, const int16_t (*cd)[2], uint32_t &captured)
{
    SpuVoice &v = g_spu.voices[k];
    const uint32_t pitch = spu_voice_regs(k)[SPU_V_PITCH] & 0x3FFFu;
    const bool resting = (c.resting >> k) & 1u;
    FrameSums unheard{};
    for (uint32_t i = 0; i < n;) {
        if (c.swept)
            step_voice_sweeps(c.swept);
        if (v.sample_idx >= kSpuBlockSamples)
            quiet_capture(cd, captured, i);
        if (!resting || !rest_frame(c, k)) {
            voice_frame(c, k, unheard, nullptr);
            ++i;
            continue;
        }
        for (++i; i < n && v.sample_idx < kSpuBlockSamples; ++i) {
            if (c.swept)
                step_voice_sweeps(c.swept);
            rest_step(c, k, v, pitch);
        }
    }
}

void quiet_voices(const Chunk &c, uint32_t n, const int16_t (*cd)[2])
{
    const uint64_t busy = c.busy, resting = c.resting, swept = c.swept;
    uint32_t captured = 0;
    if (std::has_single_bit(busy)) {
        quiet_single_voice(c, static_cast<uint32_t>(std::countr_zero(busy)), n, cd, captured);
        quiet_capture(cd, captured, n);
        return;
    }
    FrameSums unheard{};
    for (uint32_t i = 0; busy && i < n; ++i) {
        if (swept)
            step_voice_sweeps(swept);
        for (uint64_t left = busy; left; left &= left - 1) {
            const uint32_t k = static_cast<uint32_t>(std::countr_zero(left));
            if (g_spu.voices[k].sample_idx >= kSpuBlockSamples)
                quiet_capture(cd, captured, i);
            if (!((resting >> k) & 1u) || !rest_frame(c, k))
                voice_frame(c, k, unheard, nullptr);
        }
    }
    quiet_capture(cd, captured, n);
}

// Without CD audio and with a main volume that does not sweep, a quiet
// chunk's output is 0 from the frame at which the reverb's output is 0 on:
// only the noise and the reverb's framing move on.
bool quiet_output_settled(const Chunk &c)
{
    return !(c.cnt & SPU_CNT_CD_ENABLE) && !c.main_swept && g_spu.rev_out_l == 0 && g_spu.rev_out_r == 0;
}

// The quiet chunk's output frames; returns how many came before the output
// settled at 0 (0: every frame is 0).
uint32_t quiet_frames(const Chunk &c, uint32_t n, const int16_t (*cd)[2], int16_t (*out)[2])
{
    uint32_t i = 0;
    for (; i < n && !quiet_output_settled(c); ++i) {
        int32_t main[2];
        main_levels(c, main);
        FrameSums sums{};
        cd_frame(c, sums, cd[i]);
        noise_step(c.cnt);
        int32_t reverb[2];
        reverb_frame(c, sums.reverb, reverb);
        for (uint32_t s = 0; s < 2; ++s) {
            const int32_t sum = spu_clamp16(reverb[s] + sums.dry[s]);
            out[i][s] = static_cast<int16_t>(std::min(main[s] * sum >> 15, 32767));
        }
    }
    const uint32_t sounding = i;
    std::memset(out[i], 0, size_t(n - i) * sizeof out[0]);
    for (; i < n; ++i) {
        noise_step(c.cnt);
        int32_t reverb[2];
        reverb_frame(c, kSilentSums.reverb, reverb);
    }
    return sounding;
}

// The chunk's counters: frames, frames with sound, and the peaks (none in
// a block known to be all 0, which is not scanned).
void account_chunk(uint32_t n, bool silent)
{
    SpuMixer &m = g_spu_mixer;
    const PcmLevels levels = silent ? PcmLevels{0, 0, 0} : pcm_levels(m.block[0], n, 0);
    m.nonzero_frames += levels.nonzero;
    m.last_peak = levels.peak;
    m.peak = std::max(m.peak, levels.peak);
    m.render_frames += n;
    m.block_frames = n;
}

// The chunk's way out: the voice-sum tap, the counters, the float shadow,
// the PCM overlay, the output tap and the output ring, in that order.
void output_chunk(uint32_t n, SpuChunkKind kind, bool queue)
{
    SpuMixer &m = g_spu_mixer;
    if (kind == SPU_CHUNK_QUIET || kind == SPU_CHUNK_SILENT)
        audio_trace_silence(AUDIO_TAP_VOICE_SUM, static_cast<int32_t>(n));
    else if (kind == SPU_CHUNK_MIXED)
        audio_trace_pcm(AUDIO_TAP_VOICE_SUM, m.voice_sum[0], static_cast<int32_t>(n));
    const bool silent = kind == SPU_CHUNK_SILENT || kind == SPU_CHUNK_DISABLED;
    account_chunk(n, silent);
    const bool shadowed = spu_shadow_enabled() != 0; // its proven mix may replace the frames
    spu_shadow_process(m.block[0], static_cast<int32_t>(n));
    const bool overlaid = spu_pcm_overlay_apply(m.block, n);
    if (silent && !shadowed && !overlaid)
        audio_trace_silence(AUDIO_TAP_SPU_OUT, static_cast<int32_t>(n));
    else
        audio_trace_pcm(AUDIO_TAP_SPU_OUT, m.block[0], static_cast<int32_t>(n));
    if (queue)
        spu_output_push(m.block, n);
}

} // namespace

SpuChunkKind spu_render_block(uint32_t n)
{
    const Chunk c = chunk_setup();
    SpuShadowTapFrame *tap = spu_shadow_enabled() ? spu_shadow_tap_start(n) : nullptr;
    if (!(c.cnt & SPU_CNT_ENABLE)) { // silent, and the CD frames stay buffered
        std::memset(g_spu_mixer.block, 0, size_t(n) * sizeof g_spu_mixer.block[0]);
        return SPU_CHUNK_DISABLED;
    }
    // The chunk's CD frames, one per output frame; nothing else takes from
    // or adds to the ring while the chunk is mixed.
    int16_t cd[kSpuChunkFrames][2];
    spu_cd_audio_pop(cd, n, (c.cnt & SPU_CNT_CD_ENABLE) != 0);
    SpuMixer &m = g_spu_mixer;
    if (!tap && chunk_quiet(c)) {
        quiet_voices(c, n, cd);
        std::memset(m.voice_sum, 0, size_t(n) * sizeof m.voice_sum[0]);
        return quiet_frames(c, n, cd, m.block) == 0 ? SPU_CHUNK_SILENT : SPU_CHUNK_QUIET;
    }
    if (tap)
        for (uint32_t i = 0; i < n; ++i)
            render_frame<true>(c, cd[i], m.block[i], m.voice_sum[i], &tap[i]);
    else
        for (uint32_t i = 0; i < n; ++i)
            render_frame<false>(c, cd[i], m.block[i], m.voice_sum[i], nullptr);
    return SPU_CHUNK_MIXED;
}

extern "C" void spu_catch_up(void)
{
    SpuMixer &m = g_spu_mixer;
    const uint64_t now = psx_get_cycle_count();
    if (!m.s_clock_valid) {
        m.s_clock = now;
        m.s_clock_valid = true;
    }
    if (now < m.s_clock) {
        m.s_clock = now; // guest time went back: resynchronise, owe nothing
        return;
    }
    const uint64_t elapsed = now - m.s_clock;
    if (elapsed < kSpuFrameCycles || m.s_catching_up)
        return;
    uint64_t due = elapsed / kSpuFrameCycles;
    m.s_clock += due * kSpuFrameCycles;
    m.s_catching_up = true;
    const bool queue = spu_output_queue_allowed();
    while (due) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due, kSpuChunkFrames));
        output_chunk(n, spu_render_block(n), queue);
        due -= n;
    }
    m.s_catching_up = false;
}
