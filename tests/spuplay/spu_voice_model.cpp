/*
 * Plays one voice a frame at a time: a 28-sample block is decoded when the position runs off the
 * last one, four neighbouring samples are interpolated, and the result is scaled by the envelope
 * level. Only then do the envelope and the pitch counter advance, so each output uses the level
 * left by the frame before and the first one is 0. Envelope and decoder state last for the whole
 * call, as each step and each block builds on the previous.
 */
#include "spu_voice_model.h"

#include <algorithm>

namespace spu_model {

namespace {

int32_t saturate(int32_t v, int32_t lo, int32_t hi)
{
    return std::max(lo, std::min(hi, v));
}

// ---- Envelope ----
struct Envelope {
    int32_t level = 0;
    int32_t counter = 0;
    int phase = 0; // attack, decay, sustain, release

    // The rate rule: true when this frame's step applies; the step is
    // returned through `step`.
    bool tick(int r, bool decreasing, bool exponential, int frozen, int32_t &step)
    {
        // Lower rates give bigger steps: r = 0 rising is 7 << 11 = 14336 on every frame, while r =
        // 48 is 7 on every second frame.
        step = decreasing ? (r & 3) - 8 : 7 - (r & 3);
        if (r < 44)
            step *= 1 << ((47 - r) >> 2);
        int32_t inc = r < 48 ? 0x8000 : 0x8000 >> ((r >> 2) - 11);
        // The shift rounds down, so even level 1 with step -8 gives -1 and a falling level still
        // reaches 0.
        if (exponential && decreasing)
            step = step * level >> 15;
        // From 0x6000 up the rise is four times slower: through the step, the counter, or half
        // through each. Steps of 4 to 7 are too small to divide, hence the counter from r = 44.
        if (exponential && !decreasing && level >= 0x6000) {
            if (r < 40) {
                step >>= 2;
            } else if (r < 44) {
                step >>= 1;
                inc = 0x4000;
            } else {
                inc >>= 2;
            }
        }
        // From r = 108 the shift leaves 0; an increment of 1 keeps those rates moving, one step in
        // 32768 frames, except the rate that must stand still.
        if (inc == 0 && r != frozen)
            inc = 1;
        counter += inc;
        if (!(counter & 0x8000))
            return false;
        counter = 0;
        return true;
    }

    void decay(uint16_t lo)
    {
        int32_t step;
        if (!tick(((lo >> 4) & 15) * 4, true, true, 0x7F, step))
            return;
        level = std::max(0, level + step);
        // Sustain setting 15 gives 0x8000, above any level, so the first step already ends the
        // decay.
        if (level < ((lo & 15) + 1) * 0x800)
            phase = 2;
    }

    void frame(uint16_t lo, uint16_t hi)
    {
        int32_t step;
        switch (phase) {
        case 0:
            if (level == 0x7FFF) {
                // Set before the call, because decay() may move the phase on to 2 in this same
                // frame.
                phase = 1;
                decay(lo);
            } else if (tick((lo >> 8) & 0x7F, false, lo >> 15, 0x7F, step)) {
                level = std::min(0x7FFF, level + step);
            }
            break;
        case 1:
            decay(lo);
            break;
        case 2:
            if (tick((hi >> 6) & 0x7F, (hi >> 14) & 1, hi >> 15, 0x7F, step))
                level = saturate(level + step, 0, 0x7FFF);
            break;
        case 3:
            if (tick((hi & 31) * 4, true, (hi >> 5) & 1, 0x7C, step))
                level = std::max(0, level + step);
            break;
        }
    }
};

// ---- Source ----
constexpr int kPredict[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

struct Source {
    int16_t history[3 + 28] = {}; // the previous block's last three, then this block
    int32_t newest = 0, older = 0;

    void decode(const uint8_t *block)
    {
        // Must precede the loop, which overwrites these entries.
        std::copy(history + 28, history + 31, history);
        const int shift = std::min(block[0] & 15, 12);
        const int filter = (block[0] >> 4) <= 4 ? block[0] >> 4 : 0;
        for (int i = 0; i < 28; ++i) {
            const int nibble = (block[2 + i / 2] >> (4 * (i & 1))) & 15;
            // Placing the nibble in the top four bits sign-extends it: 15 with shift 12 is -4096
            // >> 12 = -1.
            const int32_t raw = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12)) >> shift;
            const int32_t s =
                saturate(raw + ((kPredict[filter][0] * newest + kPredict[filter][1] * older + 32) >> 6), -32768, 32767);
            older = newest;
            newest = s;
            history[3 + i] = static_cast<int16_t>(s);
        }
    }

    // s[n - back] of the current block, reaching into the previous one.
    int32_t at(uint32_t n, int back) const { return history[3 + static_cast<int>(n) - back]; }
};

} // namespace

std::vector<int16_t> enveloped_samples(const VoiceSetup &setup, size_t limit)
{
    std::vector<int16_t> out;
    Envelope env;
    Source src;
    uint32_t address = setup.start, repeat = setup.repeat;
    // Position 28 makes the first pass decode a block.
    uint32_t position = 28, fraction = 0;
    uint8_t flags = 0;
    const int16_t *g = setup.gauss;
    while (out.size() < limit) {
        if (position >= 28) {
            // These are the flags of the block just finished. Without bit 1 the voice is silenced,
            // yields one more zero sample and stops below.
            if (flags & 1) {
                address = repeat;
                if (!(flags & 2)) {
                    env.phase = 3;
                    env.counter = 0;
                    env.level = 0;
                }
            }
            const uint8_t *block = setup.sound_ram + address;
            src.decode(block);
            // Taken at once, so a block with both this flag and the end flag repeats itself.
            if (block[1] & 4)
                repeat = address;
            flags = block[1];
            position = 0;
            address += 16;
        }
        const uint32_t i = (fraction >> 4) & 0xFF;
        const int32_t sample = (g[i] * src.at(position, 0) + g[0x100 + i] * src.at(position, 1) +
                                g[0x1FF - i] * src.at(position, 2) + g[0xFF - i] * src.at(position, 3)) >>
                               15;
        out.push_back(static_cast<int16_t>(saturate(sample * env.level >> 15, -32768, 32767)));
        env.frame(setup.adsr_lo, setup.adsr_hi);
        if (env.phase == 3 && env.level == 0)
            break;
        fraction += setup.pitch & 0x3FFF;
        while (fraction >= 0x1000 && position < 28) {
            fraction -= 0x1000;
            ++position;
        }
    }
    return out;
}

} // namespace spu_model
