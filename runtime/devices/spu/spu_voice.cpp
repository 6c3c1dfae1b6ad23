// SPU voices: decoding of the 16-byte ADPCM blocks, with the loop and end
// flags.
#include "spu_internal.h"

#include <cstring>

namespace {

// ADPCM prediction filters (f0 on the newest sample, f1 on the one before).
constexpr int32_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// What a voice plays when its source has no block: silence that ends the
// note at the next decode (end flag, no repeat).
constexpr uint8_t kSilentEndBlock[16] = {0x00, SPU_FLAG_END};

// The 16 bytes of the block at byte address a of the voice's source.
const uint8_t *block_source(const SpuVoice &v, uint32_t a)
{
    if (v.bank == 0) {
        spu_irq_check(a, 16);
        return &g_spu.spu_ram[a];
    }
    if (v.bank < kSpuBanks) {
        const SpuBank &bank = g_spu.sample_banks[v.bank];
        if (bank.data && bank.length >= a + 16)
            return bank.data + a;
    }
    return kSilentEndBlock;
}

// The 28 nibbles of a block, low nibble first, scaled by the block's shift.
void unpack_nibbles(const uint8_t *block, uint32_t shift, int32_t raw[kSpuBlockSamples])
{
    for (uint32_t i = 0; i < kSpuBlockSamples / 2; ++i) {
        const uint32_t byte = block[2 + i];
        raw[2 * i] = static_cast<int16_t>(byte << 12) >> shift;
        raw[2 * i + 1] = static_cast<int16_t>((byte >> 4) << 12) >> shift;
    }
}

// The block's 28 samples through the block's filter. Each sample depends on
// the two before it; the clamp is rarely needed, so it is kept off that
// chain behind a well-predicted branch.
void decode_samples(SpuVoice &v, const uint8_t *block)
{
    const uint32_t shift = (block[0] & 0xFu) > 12 ? 12 : (block[0] & 0xFu);
    const uint32_t filter = (block[0] >> 4) > 4 ? 0 : (block[0] >> 4);
    const int32_t f0 = kFilters[filter][0], f1 = kFilters[filter][1];
    int32_t raw[kSpuBlockSamples];
    unpack_nibbles(block, shift, raw);
    if (filter == 0) { // no prediction: the nibbles are the samples
        for (uint32_t i = 0; i < kSpuBlockSamples; ++i)
            v.samples[i] = static_cast<int16_t>(raw[i]);
        v.hist1 = v.samples[kSpuBlockSamples - 1];
        v.hist2 = v.samples[kSpuBlockSamples - 2];
        return;
    }
    int32_t h1 = v.hist1, h2 = v.hist2;
    for (uint32_t i = 0; i < kSpuBlockSamples; ++i) {
        int32_t s = raw[i] + ((f0 * h1 + f1 * h2 + 32) >> 6);
        if (static_cast<uint32_t>(s + 32768) > 0xFFFFu) [[unlikely]]
            s = spu_clamp16(s);
        h2 = h1;
        h1 = s;
        v.samples[i] = static_cast<int16_t>(s);
    }
    v.hist1 = static_cast<int16_t>(h1);
    v.hist2 = static_cast<int16_t>(h2);
}

} // namespace

void spu_voice_decode_block(uint32_t k, SpuVoice &v)
{
    if (v.flags & SPU_FLAG_END) {
        v.cur_addr = v.repeat_addr & kSpuRamMask;
        const bool repeat = (v.flags & SPU_FLAG_REPEAT) != 0;
        if (v.active)
            spu_event_voice(repeat ? SPU_EV_END_LOOP : SPU_EV_END_STOP, k, v.repeat_addr);
        if (!repeat) {
            v.env_phase = SPU_ENV_RELEASE;
            v.env_counter = 0;
            v.env = 0;
        }
    }
    uint32_t a = v.cur_addr & kSpuRamMask;
    if (a > 0x7FFF0u)
        a = 0;
    const uint8_t *block = block_source(v, a);
    std::memcpy(v.prev_samples, &v.samples[kSpuBlockSamples - 3], sizeof v.prev_samples);
    decode_samples(v, block);
    const bool hardware = k < kSpuHwVoices;
    if (block[1] & SPU_FLAG_LOOP_START) {
        v.repeat_addr = a;
        if (hardware)
            g_spu.spu_regs[k * 8 + SPU_V_REPEAT] = static_cast<uint16_t>(a >> 3);
    }
    v.flags = block[1];
    v.sample_idx = 0;
    v.cur_addr = (a + 16) & kSpuRamMask;
    if (hardware && (v.flags & SPU_FLAG_END))
        g_spu.endx_latch |= 1u << k;
}
