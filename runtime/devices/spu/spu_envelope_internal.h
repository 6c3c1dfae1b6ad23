// SPU envelopes: the volume sweeps of the main and voice volumes and the
// ADSR envelope of each voice, all stepped once per output frame on the
// console's rate rule. Inline, since the mixer steps them for every voice of
// every frame.
#pragma once
#include "spu_internal.h"

constexpr uint32_t kSpuFrozenRate = 0x7F;        // sweeps, attack, decay, sustain
constexpr uint32_t kSpuFrozenReleaseRate = 0x7C; // release shift 31

// The rate rule for a rate r (0-127) in a direction, split in two: the
// counter's increment, and the step applied to the level when the counter
// fires (computed only then). `level` is the level the exponential forms
// scale by; an exponential increase at 0x6000 or more is slowed down.
inline uint32_t spu_rate_inc(uint32_t r, bool decreasing, bool exponential, int32_t level, uint32_t frozen)
{
    uint32_t inc = r < 48 ? 0x8000u : 0x8000u >> ((r >> 2) - 11);
    if (exponential && !decreasing && level >= 0x6000) {
        if (r >= 44)
            inc >>= 2;
        else if (r >= 40)
            inc = 0x4000;
    }
    if (inc == 0 && r != frozen)
        inc = 1;
    return inc;
}

inline int32_t spu_rate_step(uint32_t r, bool decreasing, bool exponential, int32_t level)
{
    int32_t step = decreasing ? -8 + static_cast<int32_t>(r & 3u) : 7 - static_cast<int32_t>(r & 3u);
    if (r < 44)
        step *= 1 << (11 - (r >> 2));
    if (!exponential)
        return step;
    if (decreasing)
        return step * level >> 15;
    if (level >= 0x6000 && r < 44)
        step >>= r < 40 ? 2 : 1;
    return step;
}

// One frame of the rate rule on a counter: adds the increment and, when bit
// 15 of the counter becomes set, restarts the counter and returns true with
// the step in `step`.
template <class Counter>
inline bool spu_rate_tick(Counter &counter, uint32_t r, bool decreasing, bool exponential, int32_t level,
                          uint32_t frozen, int32_t &step)
{
    counter = static_cast<Counter>(counter + spu_rate_inc(r, decreasing, exponential, level, frozen));
    if (!(counter & 0x8000))
        return false;
    counter = 0;
    step = spu_rate_step(r, decreasing, exponential, level);
    return true;
}

inline int32_t spu_level_clamp(int32_t v)
{
    return v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v);
}

// ---- Volume sweeps ----

// One frame of a volume sweep on one side whose register is in sweep mode.
inline void spu_sweep_side_step(uint16_t reg, SpuSweepSide &side)
{
    const bool negative = (reg & 0x1000u) != 0;
    int32_t magnitude = spu_level_clamp(negative ? -side.level : side.level);
    int32_t step;
    if (!spu_rate_tick(side.counter, reg & 0x7Fu, (reg & 0x2000u) != 0, (reg & 0x4000u) != 0, magnitude,
                       kSpuFrozenRate, step))
        return;
    magnitude = spu_level_clamp(magnitude + step);
    side.level = static_cast<int16_t>(negative ? -magnitude : magnitude);
}

// One frame of the main volume sweep (both sides in sweep mode step).
inline void sweep_env_step(void)
{
    for (uint32_t s = 0; s < 2; ++s) {
        const uint16_t reg = g_spu.spu_regs[SPU_MAIN_VOL_L + s];
        if (reg & 0x8000u)
            spu_sweep_side_step(reg, g_spu.sweep_main_env.side[s]);
    }
}

// ---- ADSR phases ----

inline void spu_adsr_attack(SpuVoice &v, uint16_t lo)
{
    int32_t step;
    if (!spu_rate_tick(v.env_counter, (lo >> 8) & 0x7Fu, false, (lo & 0x8000u) != 0, v.env, kSpuFrozenRate, step))
        return;
    const int32_t level = v.env + step;
    v.env = static_cast<uint16_t>((level & 0x8000) ? 0x7FFF : level);
}

inline void spu_adsr_decay(SpuVoice &v, uint16_t lo)
{
    int32_t step;
    if (!spu_rate_tick(v.env_counter, ((lo >> 4) & 0xFu) * 4u, true, true, v.env, kSpuFrozenRate, step))
        return;
    const int32_t level = spu_level_clamp(v.env + step);
    v.env = static_cast<uint16_t>(level);
    if (level < static_cast<int32_t>(((lo & 0xFu) + 1u) * 0x800u))
        v.env_phase = SPU_ENV_SUSTAIN;
}

inline void spu_adsr_sustain(SpuVoice &v, uint16_t hi)
{
    const bool decreasing = (hi & 0x4000u) != 0;
    int32_t step;
    if (!spu_rate_tick(v.env_counter, (hi >> 6) & 0x7Fu, decreasing, (hi & 0x8000u) != 0, v.env, kSpuFrozenRate,
                       step))
        return;
    int32_t level = v.env + step;
    if (level & 0x8000)
        level = decreasing ? 0 : 0x7FFF;
    v.env = static_cast<uint16_t>(level);
}

inline void spu_adsr_release(SpuVoice &v, uint16_t hi)
{
    int32_t step;
    if (spu_rate_tick(v.env_counter, (hi & 0x1Fu) * 4u, true, (hi & 0x20u) != 0, v.env, kSpuFrozenReleaseRate, step))
        v.env = static_cast<uint16_t>(spu_level_clamp(v.env + step));
}

// One frame of a voice's ADSR envelope; regs is its register block.
[[gnu::always_inline]] inline void spu_adsr_step(SpuVoice &v, const uint16_t *regs)
{
    const uint16_t lo = regs[SPU_V_ADSR_LO], hi = regs[SPU_V_ADSR_HI];
    switch (v.env_phase) {
    case SPU_ENV_ATTACK:
        if (v.env != 0x7FFF) {
            spu_adsr_attack(v, lo);
            break;
        }
        v.env_phase = SPU_ENV_DECAY; // and the decay steps in this same frame
        spu_adsr_decay(v, lo);
        break;
    case SPU_ENV_DECAY:
        spu_adsr_decay(v, lo);
        break;
    case SPU_ENV_SUSTAIN:
        spu_adsr_sustain(v, hi);
        break;
    case SPU_ENV_RELEASE:
        spu_adsr_release(v, hi);
        break;
    default:
        break; // frozen
    }
}
