// The SPU's module state and the steps its files share.
#pragma once
#include "spu.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <stdint.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr uint32_t kSpuRamMask = 0x7FFFF;
constexpr uint32_t kSpuHwVoices = 24;
constexpr uint32_t kSpuVoices = 48; // the hardware voices, then the private ones
constexpr uint32_t kSpuBanks = 32;  // bank 0 is sound RAM
constexpr uint32_t kSpuFrameCycles = 768;
constexpr uint32_t kSpuChunkFrames = 2048;
constexpr uint32_t kSpuBlockSamples = 28;

constexpr uint32_t kSpuRegBase = 0x1F801C00u;
constexpr uint32_t kSpuVolumeWindow = 0x1F801E00u; // live voice volumes
constexpr uint32_t kSpuWindowEnd = 0x1F801E60u;

// Halfword indexes of a voice's register block (8 halfwords per voice).
enum : uint32_t {
    SPU_V_VOL_L = 0,
    SPU_V_VOL_R = 1,
    SPU_V_PITCH = 2,
    SPU_V_START = 3,
    SPU_V_ADSR_LO = 4,
    SPU_V_ADSR_HI = 5,
    SPU_V_ADSR_VOL = 6,
    SPU_V_REPEAT = 7,
};

// Halfword indexes of the global registers in spu_regs (offset / 2).
enum : uint32_t {
    SPU_MAIN_VOL_L = 0xC0, // 0x1F801D80
    SPU_MAIN_VOL_R = 0xC1,
    SPU_REV_OUT_VOL_L = 0xC2,
    SPU_REV_OUT_VOL_R = 0xC3,
    SPU_KON_LO = 0xC4,
    SPU_KON_HI = 0xC5,
    SPU_KOFF_LO = 0xC6,
    SPU_KOFF_HI = 0xC7,
    SPU_PMOD_LO = 0xC8,
    SPU_PMOD_HI = 0xC9,
    SPU_NOISE_LO = 0xCA,
    SPU_NOISE_HI = 0xCB,
    SPU_REV_ON_LO = 0xCC,
    SPU_REV_ON_HI = 0xCD,
    SPU_ENDX_LO = 0xCE,
    SPU_ENDX_HI = 0xCF,
    SPU_REV_BASE = 0xD1,
    SPU_IRQ_ADDR = 0xD2,
    SPU_TRANSFER_ADDR = 0xD3,
    SPU_FIFO = 0xD4,
    SPU_CNT = 0xD5,
    SPU_TRANSFER_CTRL = 0xD6,
    SPU_STAT = 0xD7,
    SPU_CD_VOL_L = 0xD8,
    SPU_CD_VOL_R = 0xD9,
    SPU_EXT_VOL_L = 0xDA,
    SPU_EXT_VOL_R = 0xDB,
    SPU_CUR_MAIN_L = 0xDC,
    SPU_CUR_MAIN_R = 0xDD,
};

// The reverb configuration, 0x1F801DC0-DFE (halfword indexes).
enum : uint32_t {
    SPU_REV_APF1_DELAY = 0xE0,
    SPU_REV_APF2_DELAY = 0xE1,
    SPU_REV_REFLECT_VOL = 0xE2,
    SPU_REV_COMB_VOL1 = 0xE3, // to 4 at 0xE6
    SPU_REV_WALL_VOL = 0xE7,
    SPU_REV_APF1_VOL = 0xE8,
    SPU_REV_APF2_VOL = 0xE9,
    SPU_REV_SAME_L = 0xEA, // + 1 right, likewise below
    SPU_REV_COMB1 = 0xEC,
    SPU_REV_COMB2 = 0xEE,
    SPU_REV_SAME_SRC_L = 0xF0,
    SPU_REV_CROSS_L = 0xF2,
    SPU_REV_COMB3 = 0xF4,
    SPU_REV_COMB4 = 0xF6,
    SPU_REV_CROSS_SRC_L = 0xF8,
    SPU_REV_APF1_L = 0xFA,
    SPU_REV_APF2_L = 0xFC,
    SPU_REV_IN_VOL_L = 0xFE,
};

// SPUCNT bits.
enum : uint16_t {
    SPU_CNT_CD_ENABLE = 1u << 0,
    SPU_CNT_CD_REVERB = 1u << 2,
    SPU_CNT_IRQ_ENABLE = 1u << 6,
    SPU_CNT_REVERB_WRITE = 1u << 7,
    SPU_CNT_ENABLE = 1u << 15,
};

// ADPCM block flag bits.
enum : uint8_t { SPU_FLAG_END = 1, SPU_FLAG_REPEAT = 2, SPU_FLAG_LOOP_START = 4 };

enum : uint8_t { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };

struct SpuVoice {
    uint32_t active;      // from key-on until the release reaches 0
    uint32_t cur_addr;    // next 16-byte block to decode
    uint32_t repeat_addr; // where a block with the end flag continues
    uint32_t bank;        // source of this note: 0 sound RAM, 1-31 a sample bank
    uint32_t next_bank;   // source the next key-on takes
    // The last three samples of the previous block, kept just before the
    // decoded samples of the current one so that the four samples the
    // interpolation weighs are always adjacent in memory.
    int16_t prev_samples[3];
    int16_t samples[kSpuBlockSamples];
    uint32_t sample_idx;     // 28: the next sample step decodes a block
    uint32_t phase;          // pitch counter, 12 fractional bits
    int16_t hist1, hist2;    // ADPCM filter history, newest first
    uint8_t flags;           // flag byte of the last decoded block
    uint16_t env;            // ADSR level 0-0x7FFF
    int32_t env_counter;
    uint8_t env_phase; // attack, decay, sustain, release; above: frozen
};

// One side of a volume sweep.
struct SpuSweepSide {
    int16_t level;
    uint32_t counter;
};

// The current volume of a pair of sides (left, right).
struct SpuSweep {
    SpuSweepSide side[2];
};

// A sample bank of a mod: ADPCM blocks in host memory (a malloc'd copy
// owned by the module).
struct SpuBank {
    const uint8_t *data;
    uint32_t length;
};

// The SPU's emulation state.
struct SpuState {
    uint8_t spu_ram[kSpuRamBytes];
    uint16_t spu_regs[256];
    SpuVoice voices[kSpuVoices];
    SpuSweep sweep_voice_env[kSpuVoices];
    SpuSweep sweep_main_env;
    uint16_t private_regs[kSpuHwVoices][8];
    uint8_t private_modes[kSpuHwVoices]; // bit 0 noise, bit 1 reverb
    uint32_t private_enabled;
    SpuBank sample_banks[kSpuBanks];
    uint32_t sample_bank_epoch;

    uint32_t transfer_addr;
    uint32_t key_on_count;
    uint32_t endx_latch;
    uint32_t kon_latch, koff_latch; // low half: last low write, high half: last high write
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t capture_pos; // even byte offset 0-0x3FE into each capture buffer

    // Reverb position and half-rate framing.
    uint32_t rev_cur;
    uint32_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
};

// The mixer's time base, its chunk buffer and its counters.
struct SpuMixer {
    uint64_t s_clock; // guest cycle up to which output exists
    bool s_clock_valid;
    bool s_catching_up;
    int16_t block[kSpuChunkFrames][2]; // the chunk being mixed, left then right
    int16_t voice_sum[kSpuChunkFrames][2]; // its voices before CD audio, reverb and main volume
    uint32_t block_frames;             // frames of the last chunk
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak, peak;
};

extern SpuState g_spu;
extern SpuMixer g_spu_mixer;

// The console SPU's 4-point interpolation table, as measured, and the same
// weights by fraction i in the order of the samples they weigh, oldest first:
// [0xFF - i], [0x1FF - i], [0x100 + i], [i].
extern const int16_t spu_gauss_table[512];
extern const int16_t spu_gauss_taps[256][4];

inline int32_t spu_clamp16(int32_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// A volume register's level as the mixer uses it: the register x 2 unless it
// is in sweep mode (bit 15), which uses the sweep's current level.
inline int16_t spu_volume_level(uint16_t reg, const SpuSweepSide &sweep)
{
    return (reg & 0x8000u) ? sweep.level : static_cast<int16_t>(reg << 1);
}

// A voice's register block: spu_regs for the hardware voices, private_regs
// for the private ones.
inline uint16_t *spu_voice_regs(uint32_t k)
{
    return k < kSpuHwVoices ? &g_spu.spu_regs[k * 8] : g_spu.private_regs[k - kSpuHwVoices];
}

// ---- Registers (spu_registers.cpp) ----
// The interrupt check of an access of n bytes at byte address a: while the
// interrupt is enabled and not yet flagged, the first 8-byte unit of the
// access that matches the IRQ address raises interrupt 9.
void spu_irq_check_slow(uint32_t a, uint32_t n);
// An access can raise the interrupt: it is enabled and not yet flagged.
inline bool spu_irq_armed()
{
    return (g_spu.spu_regs[SPU_CNT] & SPU_CNT_IRQ_ENABLE) && !g_spu.irq_flag;
}
inline void spu_irq_check(uint32_t a, uint32_t n)
{
    if (spu_irq_armed())
        spu_irq_check_slow(a, n);
}
// Sound-RAM halfword at an even byte address, little-endian as the host.
static_assert(std::endian::native == std::endian::little, "sound RAM halfwords are host halfwords");
inline int16_t spu_ram_half(uint32_t a)
{
    int16_t h;
    std::memcpy(&h, &g_spu.spu_ram[a], sizeof h);
    return h;
}
inline void spu_ram_set_half(uint32_t a, int32_t v)
{
    const int16_t h = static_cast<int16_t>(v);
    std::memcpy(&g_spu.spu_ram[a], &h, sizeof h);
}

// ---- Voices (spu_voice.cpp) ----
// Decodes the voice's next ADPCM block (loop and end handling included).
void spu_voice_decode_block(uint32_t k, SpuVoice &v);

static_assert(offsetof(SpuVoice, samples) == offsetof(SpuVoice, prev_samples) + sizeof(int16_t) * 3,
              "the previous block's samples run straight into the current block's");

// The 4-point interpolated sample at the voice's position: samples
// sample_idx - 3 to sample_idx (reaching back into the previous block's last
// three) weighted by the table at the fraction of the pitch counter.
inline int32_t spu_voice_interpolate(const SpuVoice &v)
{
    const unsigned char *oldest =
        reinterpret_cast<const unsigned char *>(&v) + offsetof(SpuVoice, prev_samples) + sizeof(int16_t) * v.sample_idx;
    const int16_t *w = spu_gauss_taps[(v.phase >> 4) & 0xFFu];
#if defined(__SSE2__) || defined(_M_X64)
    // Two pairs of products summed in 32 bits, then the two pair sums.
    const __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(oldest));
    const __m128i weights = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w));
    const __m128i pairs = _mm_madd_epi16(samples, weights);
    return (_mm_cvtsi128_si32(pairs) + _mm_cvtsi128_si32(_mm_srli_si128(pairs, 4))) >> 15;
#else
    int16_t s[4];
    std::memcpy(s, oldest, sizeof s);
    return (w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15;
#endif
}

// ---- Reverb (spu_reverb.cpp) ----
// One reverb step at half the output rate; results in rev_out_l/rev_out_r.
void reverb_step(int32_t left, int32_t right, bool write_enable);
// The reverb position's move after a step: one halfword on, back to the
// work area's start at the end of sound RAM.
inline void reverb_advance_position(void)
{
    const uint32_t base = g_spu.spu_regs[SPU_REV_BASE] * 8u;
    const uint32_t next = (g_spu.rev_cur + 2) & 0x7FFFEu;
    g_spu.rev_cur = next > base ? next : base;
}
// A step that writes nothing, whose reads can raise no interrupt and whose
// output is heard at volume 0 leaves only its outputs (0) and the position's
// move behind. Within a mixer chunk an unheard step stays so: registers hold
// and an interrupt, once flagged, stays flagged.
inline bool reverb_step_unheard(bool write_enable)
{
    return !write_enable && !spu_irq_armed() && g_spu.spu_regs[SPU_REV_OUT_VOL_L] == 0 &&
           g_spu.spu_regs[SPU_REV_OUT_VOL_R] == 0;
}
inline void reverb_step_skip(void)
{
    g_spu.rev_out_l = g_spu.rev_out_r = 0;
    reverb_advance_position();
}

// ---- Mixer (spu_mixer.cpp) ----
// What a mixed chunk was: the SPU disabled (silent), no voice heard (its
// voice sums all 0; SILENT: its every output frame 0 as well), or mixed in
// full.
enum SpuChunkKind { SPU_CHUNK_DISABLED, SPU_CHUNK_QUIET, SPU_CHUNK_SILENT, SPU_CHUNK_MIXED };
// Mixes n frames (at most a chunk) into g_spu_mixer.block.
SpuChunkKind spu_render_block(uint32_t n);

// ---- CD input and output rings (spu_rings.cpp) ----
// The next n CD frames for as many output frames, silence for those not
// buffered; `wanted` (CD audio enabled) counts each missing frame as an
// underflow once CD audio has been pushed.
void spu_cd_audio_pop(int16_t (*frames)[2], uint32_t n, bool wanted);
// Whether this catch-up's output may be queued (the host's gate).
bool spu_output_queue_allowed(void);
// Hands a mixed chunk to the PCM overlay, when one is installed; whether
// one was (and may have changed the frames).
bool spu_pcm_overlay_apply(int16_t (*frames)[2], uint32_t n);
// Appends n frames to the output ring, discarding the oldest when full.
void spu_output_push(const int16_t (*frames)[2], uint32_t n);
// spu_init's part: both rings emptied, the CD counters zeroed, the output
// ring's drop count kept.
void spu_rings_reset(void);

// ---- Sample banks and private voices (spu_banks.cpp) ----
// Frees every registered bank (spu_init).
void spu_banks_release(void);

// ---- SPU event ring (spu_diag.cpp) ----
enum : uint8_t { SPU_EV_KEYON = 1, SPU_EV_KEYOFF = 2, SPU_EV_END_STOP = 3, SPU_EV_END_LOOP = 4, SPU_EV_IRQ = 5 };
// An event of voice k (0-47) with its registers and a byte address.
void spu_event_voice(uint8_t kind, uint32_t k, uint32_t address);
// An SPU interrupt at the byte address of the matching unit.
void spu_event_irq(uint32_t address);
