// SPU envelopes: the volume sweeps of the main and voice volumes and the
// ADSR envelope of each voice, all stepped once per output frame on the
// console's rate rule.
#include "spu_internal.h"

namespace {

constexpr uint32_t kFrozenRate = 0x7F;        // sweeps, attack, decay, sustain
constexpr uint32_t kFrozenReleaseRate = 0x7C; // release shift 31

// What one frame at a rate does: the step applied to the level when the
// counter fires, and the counter's increment.
struct RateStep {
    int32_t step;
    uint32_t inc;
};

// The rate rule for a rate r (0-127) in a direction; `level` is the level the
// exponential forms scale by.
RateStep rate_rule(uint32_t r, bool decreasing, bool exponential, int32_t level, uint32_t frozen)
{
    int32_t step = decreasing ? -8 + static_cast<int32_t>(r & 3u) : 7 - static_cast<int32_t>(r & 3u);
    if (r < 44)
        step *= 1 << (11 - (r >> 2));
    uint32_t inc = r < 48 ? 0x8000u : 0x8000u >> ((r >> 2) - 11);
    if (exponential) {
        if (decreasing) {
            step = step * level >> 15;
        } else if (level >= 0x6000) {
            if (r < 40) {
                step >>= 2;
            } else if (r >= 44) {
                inc >>= 2;
            } else {
                step >>= 1;
                inc = 0x4000;
            }
        }
    }
    if (inc == 0 && r != frozen)
        inc = 1;
    return {step, inc};
}

// Adds the increment; true when bit 15 of the counter became set, which
// restarts the counter.
template <class Counter> bool counter_fires(Counter &counter, uint32_t inc)
{
    counter = static_cast<Counter>(counter + inc);
    if (!(counter & 0x8000))
        return false;
    counter = 0;
    return true;
}

int32_t clamp_level(int32_t v)
{
    return v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v);
}

// ---- ADSR phases ----
void attack(SpuVoice &v, uint16_t lo)
{
    const RateStep s = rate_rule((lo >> 8) & 0x7Fu, false, (lo & 0x8000u) != 0, v.env, kFrozenRate);
    if (!counter_fires(v.env_counter, s.inc))
        return;
    const int32_t level = v.env + s.step;
    v.env = static_cast<uint16_t>((level & 0x8000) ? 0x7FFF : level);
}

void decay(SpuVoice &v, uint16_t lo)
{
    const RateStep s = rate_rule(((lo >> 4) & 0xFu) * 4u, true, true, v.env, kFrozenRate);
    if (!counter_fires(v.env_counter, s.inc))
        return;
    const int32_t level = clamp_level(v.env + s.step);
    v.env = static_cast<uint16_t>(level);
    if (level < static_cast<int32_t>(((lo & 0xFu) + 1u) * 0x800u))
        v.env_phase = SPU_ENV_SUSTAIN;
}

void sustain(SpuVoice &v, uint16_t hi)
{
    const bool decreasing = (hi & 0x4000u) != 0;
    const RateStep s = rate_rule((hi >> 6) & 0x7Fu, decreasing, (hi & 0x8000u) != 0, v.env, kFrozenRate);
    if (!counter_fires(v.env_counter, s.inc))
        return;
    int32_t level = v.env + s.step;
    if (level & 0x8000)
        level = decreasing ? 0 : 0x7FFF;
    v.env = static_cast<uint16_t>(level);
}

void release(SpuVoice &v, uint16_t hi)
{
    const RateStep s = rate_rule((hi & 0x1Fu) * 4u, true, (hi & 0x20u) != 0, v.env, kFrozenReleaseRate);
    if (counter_fires(v.env_counter, s.inc))
        v.env = static_cast<uint16_t>(clamp_level(v.env + s.step));
}

} // namespace

void spu_sweep_side_step(uint16_t reg, SpuSweepSide &side)
{
    const bool negative = (reg & 0x1000u) != 0;
    int32_t magnitude = clamp_level(negative ? -side.level : side.level);
    const RateStep s = rate_rule(reg & 0x7Fu, (reg & 0x2000u) != 0, (reg & 0x4000u) != 0, magnitude, kFrozenRate);
    if (!counter_fires(side.counter, s.inc))
        return;
    magnitude = clamp_level(magnitude + s.step);
    side.level = static_cast<int16_t>(negative ? -magnitude : magnitude);
}

void sweep_env_step(void)
{
    for (uint32_t s = 0; s < 2; ++s) {
        const uint16_t reg = g_spu.spu_regs[SPU_MAIN_VOL_L + s];
        if (reg & 0x8000u)
            spu_sweep_side_step(reg, g_spu.sweep_main_env.side[s]);
    }
}

void spu_adsr_step(SpuVoice &v, const uint16_t *regs)
{
    const uint16_t lo = regs[SPU_V_ADSR_LO], hi = regs[SPU_V_ADSR_HI];
    switch (v.env_phase) {
    case SPU_ENV_ATTACK:
        if (v.env != 0x7FFF) {
            attack(v, lo);
            break;
        }
        v.env_phase = SPU_ENV_DECAY;
        decay(v, lo);
        break;
    case SPU_ENV_DECAY:
        decay(v, lo);
        break;
    case SPU_ENV_SUSTAIN:
        sustain(v, hi);
        break;
    case SPU_ENV_RELEASE:
        release(v, hi);
        break;
    default:
        break; // frozen
    }
}
